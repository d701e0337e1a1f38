# Sourced by the packaging scripts (dist.sh, dist-web.sh), with $root set to
# the project's folder: what packages must not depend on. Names sort and
# dates print the same everywhere, files are made with the same modes, and
# every time written is the last commit's (SOURCE_DATE_EPOCH, unless set).
export LC_ALL=C.UTF-8 TZ=UTC
umask 022
# A plain assignment, so that a git that fails (no repository, or one git
# will not read) stops the script here.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
