#include "shown.h"

#include <cstdint>
#include <cstdio>

namespace skinpack {

namespace {

// The length of the valid UTF-8 sequence at `text[at]` that is no control
// character (C1: U+0080 to U+009F); 0 when there is none.
std::size_t printableUtf8At(const std::string &text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07u;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3fu);
    }
    // Overlong forms, UTF-16 surrogates and code points past Unicode's are
    // no valid UTF-8; C1 controls are controls.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code <= 0x9f)
        return 0;
    return length;
}

std::string escaped(const std::string &text, bool backslashToo)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();)
    {
        const auto u = static_cast<unsigned char>(text[at]);
        if (u >= 0x20 && u < 0x7f)
        {
            if (u == '\\' && backslashToo)
                out += '\\';
            out += text[at++];
            continue;
        }
        if (const std::size_t length = u >= 0x80 ? printableUtf8At(text, at) : 0)
        {
            out.append(text, at, length);
            at += length;
            continue;
        }
        char code[8];
        (void)std::snprintf(code, sizeof code, "\\x%02x", u);
        out += code;
        ++at;
    }
    return out;
}

} // namespace

std::string shown(const std::string &path)
{
#ifdef _WIN32
    return escaped(path, false);
#else
    return escaped(path, true);
#endif
}

std::string shownText(const std::string &text)
{
    return escaped(text, false);
}

} // namespace skinpack
