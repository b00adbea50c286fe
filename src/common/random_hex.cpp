#include "common/random_hex.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "common/encoding.h"

namespace brevonix {

void fill_random_bytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        int chunk = n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
        if (RAND_bytes(out, chunk) != 1) throw std::runtime_error("the system random generator failed");
        out += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
}

std::string generate_random_hex(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    fill_random_bytes(bytes.data(), n);
    return encoding::hex_encode(bytes.data(), n);
}

}  // namespace brevonix
