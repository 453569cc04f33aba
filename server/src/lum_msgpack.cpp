// Token reader on msgpack-cxx's SAX parser.
#include "lum_msgpack.h"

#include <cmath>
#include <limits>
#include <msgpack.hpp>

namespace {

// Records values in pre-order. Stops the parser at the token cap or the depth cap, so a
// declared length never makes it do more than the bytes given allow.
struct token_visitor : msgpack::null_visitor {
    // Borrowed from the caller of lum_mp_tokenize and set only for the length of that call.
    std::vector<lum_mp_token>* out = nullptr;
    size_t max_tokens = 0;
    unsigned depth = 0;

    void init() {}
    bool add(lum_mp_token t) {
        // Returning false stops the parser. The cap counts every token, containers and nested
        // values included.
        if (out->size() >= max_tokens)
            return false;
        // Depth of the value itself: the top-level value is 0 and its direct children are 1.
        t.depth = static_cast<uint8_t>(depth);
        out->push_back(t);
        return true;
    }
    bool visit_nil() { return add({lum_mp_kind::nil}); }
    bool visit_boolean(bool v) {
        lum_mp_token t{lum_mp_kind::boolean};
        t.u = v ? 1 : 0;
        return add(t);
    }
    bool visit_positive_integer(uint64_t v) {
        lum_mp_token t{lum_mp_kind::uinteger};
        t.u = v;
        return add(t);
    }
    bool visit_negative_integer(int64_t v) {
        lum_mp_token t{lum_mp_kind::sinteger};
        t.i = v;
        return add(t);
    }
    bool visit_float32(float v) {
        lum_mp_token t{lum_mp_kind::f32};
        t.f = v;
        return add(t);
    }
    bool visit_float64(double v) {
        lum_mp_token t{lum_mp_kind::f64};
        t.f = v;
        return add(t);
    }
    bool bytes(lum_mp_kind k, const char* v, uint32_t size) {
        lum_mp_token t{k};
        t.data = v;
        t.count = size;
        return add(t);
    }
    bool visit_str(const char* v, uint32_t size) { return bytes(lum_mp_kind::str, v, size); }
    bool visit_bin(const char* v, uint32_t size) { return bytes(lum_mp_kind::bin, v, size); }
    bool visit_ext(const char* v, uint32_t size) { return bytes(lum_mp_kind::ext, v, size); }
    // The container token is recorded before the depth test. A container at depth 16 is therefore
    // kept, but parsing stops before its contents.
    bool open(lum_mp_kind k, uint32_t n) {
        lum_mp_token t{k};
        t.count = n;
        if (!add(t) || depth + 1 > lum_mp_max_depth)
            return false;
        ++depth;
        return true;
    }
    bool start_array(uint32_t n) { return open(lum_mp_kind::array, n); }
    bool end_array() {
        // Closes the level opened by the matching start.
        --depth;
        return true;
    }
    bool start_map(uint32_t n) { return open(lum_mp_kind::map, n); }
    bool end_map() {
        --depth;
        return true;
    }
};

using helper_t = msgpack::v2::detail::parse_helper<token_visitor>;

} // namespace

void lum_mp_tokenize(const uint8_t* data, size_t size, size_t max_tokens,
                     std::vector<lum_mp_token>& tokens) {
    tokens.clear();
    if (data == nullptr || size == 0 || max_tokens == 0)
        return;
    // One parser per thread, reset for each value: its stack keeps its room, so reading a
    // body allocates nothing once the thread has warmed up.
    thread_local token_visitor visitor;
    // The helper holds a reference to the visitor. Both are per thread, so they are built together
    // once and live equally long.
    thread_local helper_t helper(visitor);
    visitor.out = &tokens;
    visitor.max_tokens = max_tokens;
    visitor.depth = 0;
    // Clears parser state left over from the previous value.
    helper.init();
    size_t off = 0;
    (void)helper.execute(reinterpret_cast<const char*>(data), size, off);
    // Leaves the visitor holding no pointer to the caller's vector after return.
    visitor.out = nullptr;
}

namespace {
// Event bodies need at most a handful of values.
constexpr size_t body_token_cap = 16;

std::vector<lum_mp_token>& body_tokens() {
    // Reserved once per thread. Every cursor on that thread reuses this vector, so a new cursor
    // wipes the tokens of the one before.
    thread_local std::vector<lum_mp_token> tokens = [] {
        std::vector<lum_mp_token> v;
        v.reserve(body_token_cap);
        return v;
    }();
    return tokens;
}
} // namespace

// Fills the shared per-thread vector with at most 16 tokens of the body.
lum_mp_cursor::lum_mp_cursor(const uint8_t* data, size_t size) : tokens_(body_tokens()) {
    lum_mp_tokenize(data, size, body_token_cap, tokens_);
}

bool lum_mp_cursor::enter_array() {
    if (tokens_.empty() || tokens_[0].kind != lum_mp_kind::array) {
        ok_ = false;
        return false;
    }
    // Does not reset ok_, so a cursor that has already failed stays failed.
    in_array_ = true;
    return ok_;
}

const lum_mp_token* lum_mp_cursor::next() {
    if (!ok_ || !in_array_)
        return nullptr;
    // Skip the insides of nested containers: only direct children are elements.
    while (pos_ < tokens_.size() && tokens_[pos_].depth != 1)
        ++pos_;
    if (pos_ >= tokens_.size())
        return nullptr;
    return &tokens_[pos_++];
}

int32_t lum_mp_cursor::read_i32() {
    const lum_mp_token* t = next();
    // Unsigned values above INT32_MAX and signed values below INT32_MIN fail the cursor and read
    // as 0.
    if (t != nullptr && t->kind == lum_mp_kind::uinteger &&
        t->u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return static_cast<int32_t>(t->u);
    if (t != nullptr && t->kind == lum_mp_kind::sinteger &&
        t->i >= std::numeric_limits<int32_t>::min())
        return static_cast<int32_t>(t->i);
    // Once ok_ is false, next returns null, so every later read also fails and gives zero.
    ok_ = false;
    return 0;
}

uint32_t lum_mp_cursor::read_u32() {
    const lum_mp_token* t = next();
    if (t != nullptr && t->kind == lum_mp_kind::uinteger &&
        t->u <= std::numeric_limits<uint32_t>::max())
        return static_cast<uint32_t>(t->u);
    ok_ = false;
    return 0;
}

float lum_mp_cursor::read_float() {
    const lum_mp_token* t = next();
    if (t == nullptr) {
        ok_ = false;
        return 0.0f;
    }
    switch (t->kind) {
    case lum_mp_kind::f32:
    case lum_mp_kind::f64:
        // Integers are accepted too. Large ones round to the nearest float.
        return static_cast<float>(t->f);
    case lum_mp_kind::uinteger:
        return static_cast<float>(t->u);
    case lum_mp_kind::sinteger:
        return static_cast<float>(t->i);
    default:
        ok_ = false;
        return 0.0f;
    }
}

uint32_t lum_mp_cursor::array_count() const {
    if (tokens_.empty() || tokens_[0].kind != lum_mp_kind::array)
        return 0;
    // The declared count, which can exceed the elements actually read when the token cap or a
    // truncated body cut the list short.
    return tokens_[0].count;
}

bool lum_mp_cursor::read_bool() {
    const lum_mp_token* t = next();
    if (t != nullptr && t->kind == lum_mp_kind::boolean)
        return t->u != 0;
    ok_ = false;
    return false;
}

std::string_view lum_mp_cursor::read_str() {
    const lum_mp_token* t = next();
    // The view points into the input bytes, not into the token.
    if (t != nullptr && t->kind == lum_mp_kind::str)
        return {t->data, t->count};
    ok_ = false;
    return {};
}

// Looks only at the first token; needs no enter_array and ignores ok_.
bool lum_mp_cursor::top_str(std::string_view& out) const {
    if (tokens_.empty() || tokens_[0].kind != lum_mp_kind::str)
        return false;
    out = std::string_view(tokens_[0].data, tokens_[0].count);
    return true;
}

bool lum_mp_cursor::top_u32(uint32_t& out) const {
    // Fails on any non-uinteger top value and on values above UINT32_MAX; out is left untouched
    // then.
    if (tokens_.empty() || tokens_[0].kind != lum_mp_kind::uinteger ||
        tokens_[0].u > std::numeric_limits<uint32_t>::max())
        return false;
    out = static_cast<uint32_t>(tokens_[0].u);
    return true;
}

lum_mp_sequence::lum_mp_sequence(const uint8_t* data, size_t size, size_t max_tokens) {
    // Owns its vector, so it is independent of cursors on the same thread.
    lum_mp_tokenize(data, size, max_tokens, tokens_);
}

const lum_mp_token* lum_mp_sequence::peek() const {
    return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr;
}

const lum_mp_token* lum_mp_sequence::next() {
    const lum_mp_token* t = peek();
    if (t != nullptr)
        ++pos_;
    return t;
}
