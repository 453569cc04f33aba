/*
 * Exercises the logger through file-only configurations. The tests cover level filtering, the
 * timestamped line format, size-based rotation into numbered backups, cutting of long messages,
 * and the failure cases. Each test writes into its own temporary directory and reads the file
 * back.
 */
#include "lum_logger.h"
#include "test_support.h"

#include <gtest/gtest.h>

using lumtest::read_file;
using lumtest::temp_dir;

namespace {

lum_logger_config file_config(const std::string& path, lum_log_level level, uint64_t max_size,
                              int backups) {
    lum_logger_config c;
    c.level = level;
    c.file = path;
    c.use_console = 0;
    c.max_file_size = max_size;
    c.max_backup_files = backups;
    return c;
}

size_t count_lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Logger, LevelFilterAndLineFormat) {
    temp_dir d;
    auto cfg = file_config(d.file("l.log"), LUM_LOG_WARN, 1 << 20, 0);
    auto h = lum_logger_init(&cfg);
    ASSERT_TRUE(h);
    EXPECT_EQ(g_logger, h.get());
    // Every level from TRACE through OFF is logged as a message level; with a WARN threshold only
    // three of them produce a line.
    for (uint32_t lvl = LUM_LOG_TRACE; lvl <= LUM_LOG_OFF; ++lvl)
        lum_logger_log(h.get(), lvl, __FILE__, __LINE__, __func__, "msg %s",
                       lum_log_level_name(lvl));
    std::string text = read_file(d.file("l.log"));
    EXPECT_EQ(text.find("[INFO]"), std::string::npos);
    EXPECT_NE(text.find("[WARN] msg WARN\n"), std::string::npos);
    EXPECT_NE(text.find("[FATAL] msg FATAL\n"), std::string::npos);
    EXPECT_EQ(count_lines(text), 3u);
    EXPECT_TRUE(text.starts_with("[20")); // [YYYY-MM-DD HH:MM:SS]
    // The opening bracket at index 0 plus 19 timestamp characters puts the closing bracket at
    // index 20.
    EXPECT_EQ(text[20], ']');
    lum_logger_destroy(h);
    // destroy clears the global logger that init set.
    EXPECT_EQ(g_logger, nullptr);
}

TEST(Logger, OffWritesNothing) {
    temp_dir d;
    auto cfg = file_config(d.file("l.log"), LUM_LOG_OFF, 1 << 20, 0);
    auto h = lum_logger_init(&cfg);
    lum_logger_log(h.get(), LUM_LOG_FATAL, "", 0, "", "x");
    EXPECT_EQ(read_file(d.file("l.log")), "");
}

TEST(Logger, RotationKeepsNumberedBackups) {
    temp_dir d;
    std::string path = d.file("l.log");
    auto cfg = file_config(path, LUM_LOG_INFO, 1, 3);
    auto h = lum_logger_init(&cfg);
    for (int i = 1; i <= 5; ++i)
        lum_logger_log(h.get(), LUM_LOG_INFO, "", 0, "", "line %d", i);
    EXPECT_NE(read_file(path).find("line 5"), std::string::npos);
    EXPECT_NE(read_file(path + ".1").find("line 4"), std::string::npos);
    EXPECT_NE(read_file(path + ".2").find("line 3"), std::string::npos);
    EXPECT_NE(read_file(path + ".3").find("line 2"), std::string::npos);
    EXPECT_FALSE(lumtest::file_exists(path + ".4"));
}

TEST(Logger, SizeZeroRotatesEveryLine) {
    temp_dir d;
    std::string path = d.file("l.log");
    // With a limit of 0, two writes leave one line in each file.
    auto cfg = file_config(path, LUM_LOG_INFO, 0, 1);
    auto h = lum_logger_init(&cfg);
    lum_logger_log(h.get(), LUM_LOG_INFO, "", 0, "", "a");
    lum_logger_log(h.get(), LUM_LOG_INFO, "", 0, "", "b");
    EXPECT_EQ(count_lines(read_file(path)), 1u);
    EXPECT_EQ(count_lines(read_file(path + ".1")), 1u);
}

TEST(Logger, NoBackupsKeepsGrowing) {
    temp_dir d;
    std::string path = d.file("l.log");
    // Zero backups turn rotation off even with a 1-byte limit.
    auto cfg = file_config(path, LUM_LOG_INFO, 1, 0);
    auto h = lum_logger_init(&cfg);
    for (int i = 0; i < 3; ++i)
        lum_logger_log(h.get(), LUM_LOG_INFO, "", 0, "", "x");
    EXPECT_EQ(count_lines(read_file(path)), 3u);
    EXPECT_FALSE(lumtest::file_exists(path + ".1"));
}

TEST(Logger, LongMessageIsCutAndEndsWithNewline) {
    temp_dir d;
    auto cfg = file_config(d.file("l.log"), LUM_LOG_INFO, 1 << 20, 0);
    auto h = lum_logger_init(&cfg);
    std::string big(10000, 'm');
    lum_logger_log(h.get(), LUM_LOG_INFO, "", 0, "", "%s", big.c_str());
    std::string text = read_file(d.file("l.log"));
    // Of the 10000 characters only 8191 survive, and the newline is still written last.
    EXPECT_EQ(std::count(text.begin(), text.end(), 'm'), 8191);
    EXPECT_EQ(text.back(), '\n');
}

TEST(Logger, UnopenableFileFailsAndNullHandleDrops) {
    lum_logger_config cfg = file_config("", LUM_LOG_INFO, 1, 0);
    // Init fails for this path and for a null config.
    EXPECT_FALSE(lum_logger_init(&cfg));
    EXPECT_FALSE(lum_logger_init(nullptr));
    lum_logger_log(nullptr, LUM_LOG_FATAL, "", 0, "", "dropped"); // must not crash
    // Any level without a name reads as "UNKNOWN".
    EXPECT_STREQ(lum_log_level_name(9), "UNKNOWN");
}

} // namespace
