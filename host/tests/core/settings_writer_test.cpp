/*
 * Pins the exact text of both layouts, the indented one for the settings file and the compact one,
 * and checks that reading gives the record back. Each case holds one record with its two expected
 * texts, and both parameterised tests run over all of them. A last test sends numbers at the edges
 * of their types through writer and reader.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/settings_json.h"

namespace quorvane {
namespace {

using nlohmann::json;

struct LayoutCase {
  const char* name;
  Cfg cfg;
  std::string pretty;
  std::string compact;
};

class SettingsWriter : public testing::TestWithParam<LayoutCase> {};

// Compares whole texts, so key order, indentation and the missing line break at the end are all
// fixed.
TEST_P(SettingsWriter, WritesTheExactLayout) {
  EXPECT_EQ(write_settings_file_text(GetParam().cfg), GetParam().pretty);
  EXPECT_EQ(write_cfg_compact(GetParam().cfg), GetParam().compact);
}

TEST_P(SettingsWriter, ReadsBackTheSameRecord) {
  // Reads the expected texts, not fresh output of the writer. Together with the test above this
  // covers the round trip, and a failure here points to the reader or to the case itself.
  for (const std::string& text : {GetParam().pretty, GetParam().compact}) {
    const CfgReading reading = read_settings_file_text(text);
    ASSERT_TRUE(reading.cfg) << reading.error;
    EXPECT_EQ(*reading.cfg, GetParam().cfg);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SettingsWriter,
    testing::Values(
        LayoutCase{"Defaults", Cfg{},
                   "{\n"
                   "  \"crew\": \"\",\n"
                   "  \"crewName\": \"\",\n"
                   "  \"token\": \"\",\n"
                   "  \"base\": \"\",\n"
                   "  \"logPath\": null,\n"
                   "  \"brand\": null\n"
                   "}",
                   R"({"crew":"","crewName":"","token":"","base":"","logPath":null,"brand":null})"},
        LayoutCase{
            "NestedBrand",
            Cfg{"veldmark", "Veldmark", "", "https://crew.veldmark.example/", "/home/p/Game.log",
                json{{"primary", "#c8a24a"},
                     {"logo", nullptr},
                     {"sizes", json::array({1, -2, 0.5, json::object(), json::array()})},
                     {"empty", json::object()},
                     {"deep", {{"b", json::array({json::array({true})})}}}}},
            "{\n"
            "  \"crew\": \"veldmark\",\n"
            "  \"crewName\": \"Veldmark\",\n"
            "  \"token\": \"\",\n"
            "  \"base\": \"https://crew.veldmark.example/\",\n"
            "  \"logPath\": \"/home/p/Game.log\",\n"
            "  \"brand\": {\n"
            "    \"deep\": {\n"
            "      \"b\": [\n"
            "        [\n"
            "          true\n"
            "        ]\n"
            "      ]\n"
            "    },\n"
            "    \"empty\": {},\n"
            "    \"logo\": null,\n"
            "    \"primary\": \"#c8a24a\",\n"
            "    \"sizes\": [\n"
            "      1,\n"
            "      -2,\n"
            "      0.5,\n"
            "      {},\n"
            "      []\n"
            "    ]\n"
            "  }\n"
            "}",
            R"({"crew":"veldmark","crewName":"Veldmark","token":"","base":)"
            R"("https://crew.veldmark.example/","logPath":"/home/p/Game.log","brand":)"
            R"({"deep":{"b":[[true]]},"empty":{},"logo":null,"primary":"#c8a24a",)"
            R"("sizes":[1,-2,0.5,{},[]]}})"},
        LayoutCase{
            "EscapesOnlyQuoteBackslashAndControls",
            Cfg{"q\"b\\s/", "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x9A\x80\x7F", "t\n\r\t\b\f\x01\x1F", "",
                "C:\\Games\\Game.log", json{{"k\"/\\", "\x1B"}}},
            "{\n"
            "  \"crew\": \"q\\\"b\\\\s/\",\n"
            "  \"crewName\": \"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x9A\x80\x7F\",\n"
            "  \"token\": \"t\\n\\r\\t\\b\\f\\u0001\\u001f\",\n"
            "  \"base\": \"\",\n"
            "  \"logPath\": \"C:\\\\Games\\\\Game.log\",\n"
            "  \"brand\": {\n"
            "    \"k\\\"/\\\\\": \"\\u001b\"\n"
            "  }\n"
            "}",
            "{\"crew\":\"q\\\"b\\\\s/\",\"crewName\":\"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x9A\x80\x7F\","
            "\"token\":\"t\\n\\r\\t\\b\\f\\u0001\\u001f\",\"base\":\"\","
            "\"logPath\":\"C:\\\\Games\\\\Game.log\",\"brand\":{\"k\\\"/\\\\\":\"\\u001b\"}}"},
        LayoutCase{
            "ScalarBrandAndEmptyLogPath", Cfg{"", "", "", "", "", json("#fff")},
            "{\n"
            "  \"crew\": \"\",\n"
            "  \"crewName\": \"\",\n"
            "  \"token\": \"\",\n"
            "  \"base\": \"\",\n"
            "  \"logPath\": \"\",\n"
            "  \"brand\": \"#fff\"\n"
            "}",
            R"({"crew":"","crewName":"","token":"","base":"","logPath":"","brand":"#fff"})"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// Numbers in brand come back as the same number, floats as the same double.
TEST(SettingsWriter, NumbersReadBackUnchanged) {
  // 9007199254740993.0 is 2^53 + 1, which no double can hold, so it is already 9007199254740992
  // here. The smallest 64-bit integer is written as a subtraction because 9223372036854775808 does
  // not fit the signed type. 5.0 and 0 stand for the same kind of number written as float and as
  // integer.
  const json numbers = json::array(
      {0.1, 1e300, -0.0, 5.0, 2.2250738585072014e-308, 1.7976931348623157e308, 9007199254740993.0,
       std::int64_t{-9223372036854775807 - 1}, std::uint64_t{18446744073709551615ull}, 0});
  Cfg cfg;
  cfg.brand = numbers;
  const CfgReading reading = read_settings_file_text(write_settings_file_text(cfg));
  ASSERT_TRUE(reading.cfg) << reading.error;
  // Has to hold before the loop, which indexes both arrays by the same number.
  ASSERT_EQ(reading.cfg->brand.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const json& back = reading.cfg->brand[i];
    // JSON numbers compare equal across kinds, so 5.0 coming back as the integer 5 would pass a
    // plain comparison.
    EXPECT_EQ(back.is_number_float(), numbers[i].is_number_float()) << i;
    // The written text identifies the double, and it also shows the sign of zero, which `==`
    // ignores.
    EXPECT_EQ(back.dump(), numbers[i].dump()) << i;
  }
  // Index 2 is -0.0.
  EXPECT_TRUE(std::signbit(reading.cfg->brand[2].get<double>()));
}

}  // namespace
}  // namespace quorvane
