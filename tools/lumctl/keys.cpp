// Key names to protocol key codes, and msgpack rendering.
#include "lumctl.h"

#include <algorithm>
#include <cctype>
#include <msgpack.hpp>
#include <sstream>
#include <utf8.h>

namespace lumctl {
namespace {

// Turns the names a user types into protocol key codes and modifier masks, and turns MessagePack
// replies into indented text or JSON. key_code tries four forms in order: the name table
// (case-insensitive through iequal), F1 to F24, a Numpad digit, and finally one UTF-8 character.
// key_names lists the same table for help text. msgpack_to_text unpacks one object and passes it
// to the recursive render, which writes everything into a single stream.
struct named {
    const char* name;
    uint32_t code;
};

// Several names share one code (Ctrl and Control, Return and Enter). key_names lists every alias,
// and key_code returns the first match scanning from the top.
constexpr named names[] = {
    {"Shift", 0xE200},          {"Control", 0xE201},
    {"Ctrl", 0xE201},           {"Alt", 0xE202},
    {"Meta", 0xE203},           {"Super", 0xE203},
    {"Apps", 0xE204},           {"Menu", 0xE204},
    {"LShift", 0xE210},         {"RShift", 0xE211},
    {"LControl", 0xE212},       {"RControl", 0xE213},
    {"LAlt", 0xE214},           {"RAlt", 0xE215},
    {"Backspace", 0xE220},      {"Tab", 0xE221},
    {"Return", 0xE222},         {"Enter", 0xE222},
    {"Escape", 0xE223},         {"Esc", 0xE223},
    {"Insert", 0xE224},         {"Delete", 0xE225},
    {"Home", 0xE230},           {"End", 0xE231},
    {"PageUp", 0xE232},         {"PageDown", 0xE233},
    {"Left", 0xE234},           {"Up", 0xE235},
    {"Right", 0xE236},          {"Down", 0xE237},
    {"CapsLock", 0xE240},       {"NumLock", 0xE241},
    {"PrintScr", 0xE243},       {"Pause", 0xE244},
    {"BrowserBack", 0xE260},    {"BrowserForward", 0xE261},
    {"BrowserRefresh", 0xE262}, {"BrowserStop", 0xE263},
    {"BrowserSearch", 0xE264},  {"BrowserFavorites", 0xE265},
    {"BrowserHome", 0xE266},    {"MediaNext", 0xE270},
    {"MediaPrev", 0xE271},      {"MediaStop", 0xE272},
    {"MediaPlayPause", 0xE273}, {"VolumeMute", 0xE274},
    {"VolumeDown", 0xE275},     {"VolumeUp", 0xE276},
    {"LaunchMail", 0xE280},     {"LaunchMedia", 0xE281},
    {"LaunchApp1", 0xE282},     {"LaunchApp2", 0xE283},
    {"Multiply", 0xE40A},       {"Add", 0xE40B},
    {"Separator", 0xE40C},      {"Subtract", 0xE40D},
    {"Decimal", 0xE40E},        {"Divide", 0xE40F},
};

// Lengths are compared first, so std::equal never reads past the end of b.
bool iequal(const std::string& a, const char* b) {
    return a.size() == std::char_traits<char>::length(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) {
               // Bytes go through unsigned char because std::tolower is undefined for negative
               // values other than EOF.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Recursive. JSON mode ignores indent and writes everything on one line. Text mode indents each
// nesting level by two spaces (indent 2 gives four spaces) and ends each scalar map entry with a
// newline.
void render(const msgpack::object& o, bool json, int indent, std::ostream& out) {
    std::string pad(static_cast<size_t>(indent) * 2, ' ');
    switch (o.type) {
    case msgpack::type::MAP:
        if (json) {
            out << "{";
            for (uint32_t i = 0; i < o.via.map.size; ++i) {
                out << (i ? "," : "");
                render(o.via.map.ptr[i].key, true, 0, out);
                out << ":";
                render(o.via.map.ptr[i].val, true, 0, out);
            }
            out << "}";
            return;
        }
        for (uint32_t i = 0; i < o.via.map.size; ++i) {
            const auto& v = o.via.map.ptr[i].val;
            out << pad << o.via.map.ptr[i].key.as<std::string>() << ":";
            // A nested map or array starts on the next line one level deeper, so {a:{b:1}} prints
            // "a:" and then "  b: 1".
            bool nested = v.type == msgpack::type::MAP || v.type == msgpack::type::ARRAY;
            out << (nested ? "\n" : " ");
            render(v, false, indent + 1, out);
            if (!nested)
                out << "\n";
        }
        return;
    case msgpack::type::ARRAY:
        if (json) {
            out << "[";
            for (uint32_t i = 0; i < o.via.array.size; ++i) {
                out << (i ? "," : "");
                render(o.via.array.ptr[i], true, 0, out);
            }
            out << "]";
            return;
        }
        // An empty array prints a placeholder rather than nothing, so an empty list stays visible
        // in text output.
        if (o.via.array.size == 0)
            out << pad << "(none)\n";
        for (uint32_t i = 0; i < o.via.array.size; ++i) {
            // Maps start below the dash so their keys line up at the deeper indent.
            out << pad << "- " << (o.via.array.ptr[i].type == msgpack::type::MAP ? "\n" : "");
            render(o.via.array.ptr[i], false, indent + 1, out);
        }
        return;
    case msgpack::type::STR: {
        std::string s = o.as<std::string>();
        if (!json) {
            out << s;
            return;
        }
        out << '"';
        for (char c : s) {
            if (c == '"' || c == '\\')
                out << '\\' << c;
            else if (static_cast<unsigned char>(c) < 0x20)
                out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(c) << std::dec;
            else
                out << c;
        }
        out << '"';
        return;
    }
    default:
        // Numbers, booleans, nil and the remaining types use msgpack's own stream output.
        out << o;
    }
}

} // namespace

std::optional<uint32_t> key_code(const std::string& name) {
    for (const auto& n : names) {
        if (iequal(name, n.name))
            return n.code;
    }
    // F followed by 1 to 24 maps upward from 0xE300, so F5 gives 0xE304. Comparing to_string(n)
    // with the rest rejects forms atoi would accept, such as F05 or F5x. A lone F is shorter than
    // 2 characters and falls through to the character case.
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 24 && std::to_string(n) == name.substr(1))
            return 0xE300 + static_cast<uint32_t>(n - 1);
    }
    // Only the exact capitalised prefix Numpad matches here, unlike the case-insensitive table.
    // Numpad7 gives 0xE407.
    if (name.rfind("Numpad", 0) == 0 && name.size() == 7 &&
        std::isdigit(static_cast<unsigned char>(name[6])))
        return 0xE400 + static_cast<uint32_t>(name[6] - '0');
    // A single character travels as its code point.
    auto it = name.begin();
    // Validity is checked first because utf8::next expects valid input. The name is accepted only
    // when one code point consumes all of it, so é gives 0xE9 and "ab" gives nothing.
    if (utf8::is_valid(name.begin(), name.end()) && !name.empty()) {
        uint32_t cp = utf8::next(it, name.end());
        if (it == name.end())
            return cp;
    }
    return std::nullopt;
}

// Builds help text: the table's names in order, aliases included, then the two generated ranges as
// plain text.
std::vector<std::string> key_names() {
    std::vector<std::string> out;
    for (const auto& n : names)
        out.emplace_back(n.name);
    out.emplace_back("F1..F24");
    out.emplace_back("Numpad0..Numpad9");
    return out;
}

// Splits on commas without trimming, so "shift,ctrl" gives 3 while "shift, ctrl" throws on " ctrl"
// with status 2. Empty items, such as a trailing comma or an empty list, are skipped. Repeats just
// set the same bit again.
uint32_t modifier_bits(const std::string& list) {
    uint32_t bits = 0;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (iequal(item, "shift"))
            bits |= 1;
        else if (iequal(item, "ctrl") || iequal(item, "control"))
            bits |= 2;
        else if (iequal(item, "alt"))
            bits |= 4;
        else if (iequal(item, "meta") || iequal(item, "super"))
            bits |= 8;
        else if (!item.empty())
            throw error("unknown modifier '" + item + "' (shift, ctrl, alt, meta)", 2);
    }
    return bits;
}

// Unpacks one object from the buffer. The JSON form gets a final newline because render emits none
// there, while text lines already end in one.
std::string msgpack_to_text(const std::string& bytes, bool json) {
    msgpack::object_handle oh = msgpack::unpack(bytes.data(), bytes.size());
    std::ostringstream out;
    render(oh.get(), json, 0, out);
    if (json)
        out << "\n";
    return out.str();
}

} // namespace lumctl
