// The one way the packing core says what went wrong: a problem with a code,
// its words (the sentence the command line prints after the file's name) and
// the input at fault.
//
// Inside the core a problem is thrown as a ProblemError, from wherever it is
// found; the core's calls catch it (problemOf, below) and return the
// Problem, so that their callers see no exception. (A WebAssembly build of
// the core therefore needs C++ exceptions: -fexceptions or
// -fwasm-exceptions.)
#ifndef SKINPACK_PROBLEM_H
#define SKINPACK_PROBLEM_H

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace skinpack {

// The input at fault: the command line names this file in its message.
enum class Culprit
{
    Skin,
    Stub,
    Icon, // the author's own icon (--icon)
};

enum class ProblemCode
{
    // The skin's file name (Culprit::Skin).
    SkinNameEmpty,
    SkinNameTooLong,            // longer than kMaxSkinNameLength
    SkinNameControlCharacter,   // a byte below 0x20, or 0x7f
    SkinNameNotAscii,           // a byte of 0x80 or more
    SkinNameForbiddenCharacter, // one of \ / : * ? " < > |
    SkinNameOpenBracket,        // '[', which ends the installer's search for its name
    SkinNameTrailingDotOrSpace,
    SkinNameDeviceName,  // CON, PRN, AUX, NUL, COM1-9, LPT1-9
    SkinNameLeadingHash, // '#', read as a numeric resource id
    // The skin's bytes (Culprit::Skin).
    SkinEmpty,
    SkinTooLarge,      // larger than PackLimits::maxSkinSize
    ImageTooLarge,     // the installer's SizeOfImage would pass kMaxImageSize
    ResourcesTooLarge, // the resource section would not fit in 32 bits
    DuplicateResource, // the skin's resource would repeat one of the stub's
    SkinUnreadable,    // it gave more or fewer bytes than its size, or failed
    // The stub (Culprit::Stub).
    StubMalformed,   // not a PE32 i386 GUI program the core can rebuild
    StubSigned,      // it has a certificate table
    StubCarriesSkin, // it already has a SKIN resource
    // The author's icon (Culprit::Icon), a .ico file.
    IconNotIco,            // not a .ico file (a PNG picture, a cursor, anything else)
    IconImageCount,        // it lists no image, or more than one
    IconTruncated,         // the file ends inside its list of images or its image
    IconDirectoryMismatch, // its list of images disagrees with the image, or points into itself
    IconPng,               // the image is PNG-compressed
    IconMalformedImage,    // the image is not a plain, uncompressed bitmap
    IconWrongSize,         // not 16x16 pixels
    IconWrongColours,      // not 8 bits per pixel with a 256-colour table
};

struct Problem
{
    ProblemCode code;
    std::string words;
    Culprit culprit;
};

// A Problem on its way out of the core's inner parts.
class ProblemError : public std::exception
{
  public:
    explicit ProblemError(Problem problem) : problem_(std::move(problem))
    {
    }
    const Problem &problem() const
    {
        return problem_;
    }
    const char *what() const noexcept override
    {
        return problem_.words.c_str();
    }

  private:
    Problem problem_;
};

// Throws the problem `code` of `culprit`, in `words`.
[[noreturn]] inline void raiseProblem(ProblemCode code, Culprit culprit, std::string words)
{
    throw ProblemError(Problem{code, std::move(words), culprit});
}

// The problem `step` throws, if any: how the core's calls turn what their
// inner parts throw into what they return.
template <class Step> std::optional<Problem> problemOf(const Step &step)
{
    try
    {
        step();
        return std::nullopt;
    }
    catch (const ProblemError &e)
    {
        return e.problem();
    }
}

} // namespace skinpack

#endif
