#include "lum_utils.h"
#include "test_support.h"

#include <event2/buffer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

lum_adapter nic(std::vector<uint8_t> mac, bool loopback = false, bool tunnel = false) {
    lum_adapter a;
    a.hwaddr = std::move(mac);
    a.loopback = loopback;
    a.tunnel = tunnel;
    return a;
}

TEST(Macs, FormatSkipsWhatDoesNotQualify) {
    std::vector<lum_adapter> list = {
        nic({0, 0, 0, 0, 0, 0}, true),
        nic({0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}),
        nic({1, 2, 3, 4, 5, 6}, false, true),
        nic({1, 2, 3, 4, 5, 6, 7, 8}),
        nic({0, 0, 0, 0, 0, 0}),
        nic({0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}), // duplicates stay
    };
    EXPECT_EQ(lum_format_macs_csv(list), "aa:bb:cc:01:02:03,aa:bb:cc:01:02:03");
    EXPECT_EQ(lum_format_macs_csv({nic({0, 0, 0, 0, 0, 0}, true)}), std::nullopt);
}

TEST(Macs, ManyAdaptersGrowTheText) {
    std::vector<lum_adapter> list;
    for (uint8_t i = 1; i <= 8; ++i)
        list.push_back(nic({2, 0, 0, 0, 0, i}));
    auto text = lum_format_macs_csv(list);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 8u * 17 + 7);
}

TEST(Macs, ThisMachinesListHasTheFormat) {
    auto text = lum_get_macs_csv();
    if (!text)
        GTEST_SKIP() << "no qualifying adapter here";
    for (size_t i = 0; i < text->size(); ++i) {
        char c = (*text)[i];
        if (i % 18 == 17)
            EXPECT_EQ(c, ',');
        else if (i % 3 == 2)
            EXPECT_EQ(c, ':');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c));
    }
}

TEST(Utils, ToUint32ReadsBigEndianWithoutConsuming) {
    evbuffer* b = evbuffer_new();
    const uint8_t bytes[] = {9, 0, 0, 1, 2};
    evbuffer_add(b, bytes, sizeof bytes);
    EXPECT_EQ(to_uint32(b, 1), 258u);
    EXPECT_EQ(evbuffer_get_length(b), sizeof bytes);
    evbuffer_free(b);
}

TEST(Utils, DisplayScaleRules) {
    EXPECT_FLOAT_EQ(lum_scale_from("1.25", 96.0), 1.25f);
    EXPECT_FLOAT_EQ(lum_scale_from("2x", std::nullopt), 2.0f);
    for (const char* bad : {"0", "-2", "abc", "", "inf", "nan"})
        EXPECT_FLOAT_EQ(lum_scale_from(bad, 144.0), 1.5f) << bad;
    EXPECT_FLOAT_EQ(lum_scale_from(nullptr, 120.0), 1.25f);
    EXPECT_FLOAT_EQ(lum_scale_from(nullptr, std::nullopt), 1.0f);
    EXPECT_FLOAT_EQ(lum_scale_from(nullptr, 0.0), 1.0f);
    setenv("PX_DISPLAY_SCALE", "1.75", 1);
    EXPECT_FLOAT_EQ(lum_primary_scale(), 1.75f);
    unsetenv("PX_DISPLAY_SCALE");
}

TEST(Utils, DirPathAndEnsureDir) {
    char a[] = "/x/y\\z";
    EXPECT_STREQ(lum_get_dir_path(a), "/x/y");
    char b[] = "plain";
    EXPECT_EQ(lum_get_dir_path(b), nullptr);
    lumtest::temp_dir d;
    std::string deep = d.path + "/a/b/c/";
    EXPECT_EQ(lum_ensure_dir(deep.c_str()), 0);
    EXPECT_EQ(file_exists((d.path + "/a/b/c").c_str()), 1);
    EXPECT_EQ(lum_ensure_dir(deep.c_str()), 0); // already there
    lumtest::write_file(d.file("file"), "x");
    EXPECT_EQ(lum_ensure_dir((d.path + "/file/sub").c_str()), -1);
    EXPECT_EQ(lum_ensure_dir(""), 0);
}

TEST(Utils, PeerAddressFallsBackToUnknown) {
    char buf[22] = "";
    lum_get_peer_addr(-1, buf, sizeof buf);
    EXPECT_STREQ(buf, "unknown");
    char tiny[4];
    lum_get_peer_addr(-1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "unk");
}

} // namespace
