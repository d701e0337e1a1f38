/*
 * Gives the skinpack tests file and folder helpers, a reference PE checksum, pattern bytes, shell
 * quoting, and runs of the skinpack program through the shell. runTool builds on toolPath and
 * quote, and can take asNobody's command as its prefix. ScratchFolder deletes its folder when it
 * goes out of scope. skinOnAPage works out from a windres-built image where its fields would move
 * if the skin were pushed to a page boundary.
 */
#include "test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace skinpack {

std::ostream &operator<<(std::ostream &out, const Problem &problem)
{
    // Any culprit other than Skin and Stub is printed as icon.
    const char *culprit = problem.culprit == Culprit::Skin   ? "skin"
                          : problem.culprit == Culprit::Stub ? "stub"
                                                             : "icon";
    return out << culprit << " problem " << static_cast<int>(problem.code) << ": " << problem.words;
}

} // namespace skinpack

namespace skinpack_test {

std::vector<std::uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failure either to open or to write throws.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string dataPath(const std::string &name)
{
    return std::string(SKINPACK_TEST_DATA) + "/" + name;
}

std::vector<std::uint8_t> stubBytes()
{
    return readBytes(dataPath("stub_bare.exe"));
}
std::vector<std::uint8_t> winterSkin()
{
    return readBytes(dataPath("Winter.ovs"));
}
std::vector<std::uint8_t> windresWinter()
{
    return readBytes(dataPath("windres_winter.exe"));
}

std::vector<std::uint8_t> patternBytes(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> out(size);
    // Each byte is bits 16 to 23 of a 32-bit state stepped by a wrapping multiply-add, so the same
    // seed and size always give the same bytes.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t &b : out)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

std::uint32_t referenceChecksum(std::vector<std::uint8_t> file, std::size_t checksumOffset)
{
    // The file is taken by value, so zeroing the checksum field and padding change only this copy;
    // checksumOffset + 4 must not pass its end.
    const std::size_t originalSize = file.size();
    for (std::size_t i = 0; i < 4; ++i)
        file[checksumOffset + i] = 0;
    if (file.size() % 2 != 0)
        file.push_back(0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2)
    {
        sum += static_cast<std::uint32_t>(file[i] | (file[i + 1] << 8));
        if (sum > 0xffff)
            sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    // The unpadded length is added last. For the 7 bytes 01 00 c c c c 02 with the checksum at 2,
    // padding gives the words 0x0001 and 0x0002, the sum is 3, and the result is 3 + 7 = 10.
    return (sum & 0xffff) + static_cast<std::uint32_t>(originalSize);
}

std::string freshFolder(const std::string &tag)
{
    std::random_device seed;
    // The random suffix keeps runs apart, and a leftover folder of the same name is emptied first;
    // failures throw filesystem_error.
    const fs::path folder = fs::temp_directory_path() / ("skinpack-test-" + tag + "-" + std::to_string(seed()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps the destructor from throwing; an empty or moved-from path is
    // left alone.
    std::error_code error;
    if (!path_.empty())
        fs::remove_all(path_, error);
}

ScratchFolder folderOnAnotherFileSystem(const std::string &tag, const std::string &than)
{
    std::error_code error;
    if (!fs::is_directory("/dev/shm", error))
        return ScratchFolder();
    ScratchFolder folder("/dev/shm/skinpack-test-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(folder.path(), error);
    fs::create_directories(folder.path(), error);
    struct stat here = {}, there = {};
    // Equal device numbers mean /dev/shm is not another file system here. On that, or on any
    // failure, an empty folder is returned.
    if (error || stat(than.c_str(), &here) != 0 || stat(folder.path().c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        return ScratchFolder(); // `folder` goes, with what was made of it
    return folder;
}

std::vector<std::string> folderEntries(const std::string &folder)
{
    std::vector<std::string> out;
    // Only names are returned, in the order the directory gives them; it throws if the folder
    // cannot be read.
    for (const auto &entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    return out;
}

std::string toAscii(const std::u16string &s)
{
    std::string out;
    // Each UTF-16 unit at or above 0x80 becomes one '?', so a surrogate pair gives two.
    for (char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::string testName(std::size_t index, const std::string &label)
{
    std::string out = std::to_string(index) + "_";
    // testName(3, "a.b c") gives 3_abc.
    for (char c : label)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

std::string quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string toolPath()
{
    const char *forNode = std::getenv("SKINPACK_FOR_NODE");
    // An empty SKINPACK_FOR_NODE counts as unset.
    return forNode != nullptr && *forNode != '\0' ? forNode : SKINPACK_EXE;
}

bool testingTheProgramForNode()
{
    // A SKINPACK_FOR_NODE that names the same path as SKINPACK_EXE counts as this tree's program.
    return toolPath() != SKINPACK_EXE;
}

ToolRun runTool(const std::vector<std::string> &args, const std::string &workDir, const std::string &prefix,
                const std::string &stdoutTo)
{
    std::string command = "cd " + quote(workDir) + " && " + (prefix.empty() ? "" : prefix + " ") + quote(toolPath());
    for (const std::string &a : args)
        command += " " + quote(a);
    // The files sit beside workDir and are named after its last component: a workDir of /tmp/x/run
    // gives /tmp/x/run.stdout and /tmp/x/run.stderr.
    const std::string outFile = workDir + "/../" + fs::path(workDir).filename().string() + ".stdout";
    const std::string errFile = workDir + "/../" + fs::path(workDir).filename().string() + ".stderr";
    // stdoutTo goes in unquoted so that shell forms such as &- work. The redirections belong only
    // to the program's command, so a failing cd writes to the test's own stderr.
    command += " >" + (stdoutTo.empty() ? quote(outFile) : stdoutTo) + " 2>" + quote(errFile);
    ToolRun run;
    const int raw = std::system(command.c_str());
    // A run ended by a signal gives -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

std::string asNobody()
{
    const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
    // Only root can switch to nobody, and a trial run of true checks that setpriv is present and
    // works.
    if (geteuid() != 0 || std::system((command + " true >/dev/null 2>&1").c_str()) != 0)
        return "";
    return command;
}

std::string shownName(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : s)
    {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes become lowercase \xNN, so a tab gives \x09; bytes from 0x80 up pass
        // unchanged.
        if (u < 0x20 || u == 0x7f)
            out += std::string("\\x") + digits[u >> 4] + digits[u & 15];
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::size_t lineCount(const std::string &s)
{
    std::size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

const skinpack::Resource *findResource(const std::vector<skinpack::Resource> &list, const skinpack::ResourceId &type,
                                       const skinpack::ResourceId &name)
{
    // The first match wins, and the pointer stays valid only while list is unchanged.
    for (const skinpack::Resource &r : list)
        if (r.type == type && r.name == name)
            return &r;
    return nullptr;
}

SkinOnAPage skinOnAPage(const skinpack::PeImage &windresBuilt)
{
    const auto alignUp = [](std::uint32_t v, std::uint32_t alignment) {
        return (v + alignment - 1) / alignment * alignment;
    };
    const skinpack::DataDirectory dir = windresBuilt.directory(skinpack::kDirResource);
    const int index = windresBuilt.sectionIndexForRva(dir.rva);
    // The resource section must not be the last one, because the address of the section after it
    // has to be computed.
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= windresBuilt.sections.size())
        throw std::runtime_error("the windres-built image has no resource section followed by another");
    SkinOnAPage at;
    at.rsrcIndex = static_cast<std::size_t>(index);
    const skinpack::Section &rsrc = windresBuilt.sections[at.rsrcIndex];
    const skinpack::Section &next = windresBuilt.sections[at.rsrcIndex + 1];
    const auto resources = windresBuilt.resources();
    const auto skin = std::find_if(resources.begin(), resources.end(), [](const skinpack::Resource &r) {
        return r.type == skinpack::ResourceId::fromName(u"SKIN");
    });
    if (skin == resources.end())
        throw std::runtime_error("the windres-built image holds no skin");
    // The skin's data pointer must lie in windresBuilt's own bytes; its file offset minus the
    // section's start gives its place in the section.
    at.skinAt = static_cast<std::uint32_t>(skin->data - windresBuilt.data()) - rsrc.pointerToRawData;
    // For example, a skin at 0x3a8 moves to 0x1000, a shift of 0xc58, while a skin already at a
    // multiple of 4096 does not move.
    at.skinShift = alignUp(at.skinAt, 4096) - at.skinAt;
    at.resourceSize = dir.size + at.skinShift;
    at.rsrcRawSize = alignUp(at.resourceSize, windresBuilt.fileAlignment);
    at.nextSectionRva = alignUp(rsrc.virtualAddress + at.resourceSize, windresBuilt.sectionAlignment);
    // The image grows by how far the following section moves, and the initialized data grows by
    // how much the resource section's raw size grows.
    at.sizeOfImage = windresBuilt.sizeOfImage + (at.nextSectionRva - next.virtualAddress);
    at.sizeOfInitializedData = windresBuilt.sizeOfInitializedData + (at.rsrcRawSize - rsrc.sizeOfRawData);
    return at;
}

} // namespace skinpack_test
