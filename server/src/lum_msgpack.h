// MessagePack reading for the wire format: a flat token list and a forgiving cursor over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class lum_mp_kind : uint8_t {
    nil,
    boolean,
    uinteger,
    sinteger,
    f32,
    f64,
    str,
    bin,
    ext,
    array,
    map
};

// One MessagePack value in pre-order; containers carry their declared count.
struct lum_mp_token {
    lum_mp_kind kind = lum_mp_kind::nil;
    uint8_t depth = 0;
    uint32_t count = 0;         // array elements, map pairs, or str/bin/ext length
    uint64_t u = 0;             // uinteger, boolean
    int64_t i = 0;              // sinteger
    double f = 0;               // f32, f64
    const char* data = nullptr; // str/bin/ext bytes inside the input
};

// Nesting deeper than this stops reading; what came before stands.
constexpr unsigned lum_mp_max_depth = 16;

// Reads one value of data into tokens, at most max_tokens of them; a truncated or malformed
// value yields the tokens read before the fault. Tokens point into data.
void lum_mp_tokenize(const uint8_t* data, size_t size, size_t max_tokens,
                     std::vector<lum_mp_token>& tokens);

// Reads a body leniently (one cursor at a time per thread: they share their token room): from the
// first missing, mistyped or out-of-range value on, every read gives zero. Elements are the direct
// children of a top-level array.
class lum_mp_cursor {
  public:
    lum_mp_cursor(const uint8_t* data, size_t size);

    // Enters the top-level array; fails the cursor when the body is not one.
    bool enter_array();
    int32_t read_i32();
    uint32_t read_u32();
    float read_float();
    bool read_bool();
    // A str element (empty when it is none); valid while the input is.
    std::string_view read_str();
    bool ok() const { return ok_; }
    // Declared element count of the top-level array (0 when it is none).
    uint32_t array_count() const;
    // The top-level value when it is a str.
    bool top_str(std::string_view& out) const;
    // The top-level value as an unsigned 32-bit integer.
    bool top_u32(uint32_t& out) const;

  private:
    const lum_mp_token* next();
    std::vector<lum_mp_token>& tokens_;
    size_t pos_ = 1;
    bool in_array_ = false;
    bool ok_ = true;
};

// Tokens of a whole document, for strict sequential reading (HTTP bodies).
class lum_mp_sequence {
  public:
    lum_mp_sequence(const uint8_t* data, size_t size, size_t max_tokens);
    const lum_mp_token* peek() const;
    const lum_mp_token* next();

  private:
    std::vector<lum_mp_token> tokens_;
    size_t pos_ = 0;
};
