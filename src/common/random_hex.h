#pragma once
#include <cstddef>
#include <string>

namespace brevonix {

// `n` bytes from the cryptographic generator as 2n lower-case hex characters.
std::string generate_random_hex(std::size_t n);

// Fills `out` with cryptographically strong random bytes; throws if the generator fails.
void fill_random_bytes(unsigned char* out, std::size_t n);

}  // namespace brevonix
