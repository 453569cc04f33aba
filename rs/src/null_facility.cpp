// Facilities that do nothing and always succeed.
#include "facility.h"

namespace rs {
namespace {

class null_input final : public input_facility {
  public:
    bool move_abs(int32_t, int32_t) override { return true; }
    bool move_rel(int32_t, int32_t) override { return true; }
    bool button(int32_t, int32_t) override { return true; }
    bool wheel(int, int) override { return true; }
    bool key_vk(uint16_t, int32_t) override { return true; }
    bool key_char(uint32_t, int32_t) override { return true; }
    bool text(std::string_view) override { return true; }
};

class null_clipboard final : public clipboard_facility {
  public:
    std::optional<std::string> get() override { return text_; }
    bool set(std::string_view text) override {
        text_ = std::string(text);
        ++seq_;
        return true;
    }
    uint64_t sequence() override { return seq_; }
    bool wait_change(uint64_t since, uint32_t) override { return seq_ != since; }

  private:
    std::optional<std::string> text_;
    uint64_t seq_ = 0;
};

} // namespace

std::unique_ptr<input_facility> create_null_input() {
    return std::make_unique<null_input>();
}

std::shared_ptr<clipboard_facility> create_null_clipboard() {
    return std::make_shared<null_clipboard>();
}

} // namespace rs
