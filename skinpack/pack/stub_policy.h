// Which stubs the core builds on: a PE32 program that the reader takes (see
// pe_image.h), unsigned, and carrying no skin yet.
//
// A signed stub (a non-empty certificate table) is refused: adding a
// resource breaks the signature, and dropping it silently would hide that.
// Installers are signed after skinpack wrote them.
#ifndef SKINPACK_STUB_POLICY_H
#define SKINPACK_STUB_POLICY_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe_image.h"
#include "problem.h"

namespace skinpack {

// True when `type` is the name "SKIN" in any case, as Windows finds resource
// names: the type of the resource that carries a skin.
bool isSkinType(const ResourceId &type);

// A stub the core builds on: its image and its resources, which point into
// the stub's bytes.
struct Stub
{
    PeImage image;
    std::vector<Resource> resources;
};

// The stub in `data`, read and accepted. Throws ProblemError, blamed on the
// stub: StubMalformed, StubSigned or StubCarriesSkin.
Stub analyzeStub(const std::uint8_t *data, std::size_t size);

// The problem with a stub on its own, as packing a skin into it would find
// it; none when the core can build on it.
std::optional<Problem> checkStub(const std::uint8_t *stub, std::size_t stubSize);

} // namespace skinpack

#endif
