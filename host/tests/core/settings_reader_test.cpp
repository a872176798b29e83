/*
 * Checks how settings text becomes either a record or an error description. Two tables of named
 * cases drive the parameterised tests: one feeds whole file texts to read_settings_file_text, the
 * other feeds call arguments to read_cfg_argument, which first has to find the record under a key.
 * A valid file text must give the expected record in full, while an error only has to contain the
 * given part. A separate test pins the order of the keys in brand.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/settings_json.h"

namespace quorvane {
namespace {

using nlohmann::json;

// Names all six fields, so a case also pins those left at their defaults; nullptr as brand becomes
// JSON null, which is what Cfg{} holds.
Cfg record(std::string crew, std::string crew_name, std::string token, std::string base,
           std::optional<std::string> log_path, json brand) {
  // Filled by position: the first four are all strings, so swapping two of them would still
  // compile.
  return {std::move(crew), std::move(crew_name), std::move(token),
          std::move(base), std::move(log_path),  std::move(brand)};
}

// A depth of 2 gives `[[]]`. A depth of 0 gives an empty text, which is no JSON value.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ReadingCase {
  const char* name;
  std::string text;
  std::optional<Cfg> expected;  // nullopt: invalid
  // Valid cases leave it out, as it is not looked at for them.
  std::string error_part = {};  // for invalid cases: part of the description
};

class SettingsReader : public testing::TestWithParam<ReadingCase> {};

TEST_P(SettingsReader, ReadsByTheRecordRules) {
  const ReadingCase& c = GetParam();
  const CfgReading reading = read_settings_file_text(c.text);
  if (c.expected) {
    // ASSERT leaves the test on failure, so the next line does not dereference an empty optional.
    ASSERT_TRUE(reading.cfg) << reading.error;
    EXPECT_EQ(*reading.cfg, *c.expected);
  } else {
    ASSERT_FALSE(reading.cfg);
    // An empty part is found in any text, so an invalid case that names none would accept whatever
    // error comes.
    EXPECT_NE(reading.error.find(c.error_part), std::string::npos) << reading.error;
  }
}

// A record whose brand is nested `depth` levels deep, counting the record itself.
std::string record_nested(int depth) { return R"({"brand":)" + nested_arrays(depth - 1) + "}"; }

// The depth limit is tried from both sides: record_nested(127) is the object plus 126 arrays and
// is read, while one more array is refused, even under a key that is otherwise skipped.
// NulAfterValue passes the length 5, because the string would otherwise end at the NUL; it holds
// `{} `, the NUL and one space. Case names become part of the test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReader,
    testing::Values(
        ReadingCase{"EmptyObjectGivesDefaults", "{}", Cfg{}},
        ReadingCase{
            "AllKeys",
            R"({"crew":"veldmark","crewName":"Veldmark","token":"vdk_1","base":"https://x",)"
            R"("logPath":"/g/Game.log","brand":{"primary":"#fff","logo":null}})",
            record("veldmark", "Veldmark", "vdk_1", "https://x", "/g/Game.log",
                   {{"primary", "#fff"}, {"logo", nullptr}})},
        ReadingCase{"OtherKeysSkippedWhateverTheirValue",
                    R"({"theme":{"dark":[1,{"x":null}]},"crew":"a","theme":5})",
                    record("a", "", "", "", std::nullopt, nullptr)},
        ReadingCase{"LogPathNull", R"({"logPath":null})", Cfg{}},
        ReadingCase{"LogPathEmptyText", R"({"logPath":""})", record("", "", "", "", "", nullptr)},
        ReadingCase{"BrandAnyValue", R"({"brand":[1,-2,1.5,18446744073709551615,true,"x",null]})",
                    record("", "", "", "", std::nullopt,
                           json::array({1, -2, 1.5, 18446744073709551615ull, true, "x", nullptr}))},
        ReadingCase{"KeyRepeatedInsideBrandKeepsLastValue", R"({"brand":{"a":1,"a":2}})",
                    record("", "", "", "", std::nullopt, {{"a", 2}})},
        ReadingCase{"WhitespaceAround", " \t\r\n{}\r\n\t ", Cfg{}},
        ReadingCase{"NonAsciiText", "{\"crewName\":\"Veldmark \xE2\x9C\x93 \\u00e9\"}",
                    record("", "Veldmark \xE2\x9C\x93 \xC3\xA9", "", "", std::nullopt, nullptr)},
        ReadingCase{"CrewNumber", R"({"crew":5})", std::nullopt,
                    "invalid type: integer `5`, expected a string at key `crew`"},
        ReadingCase{"TokenNull", R"({"token":null})", std::nullopt,
                    "invalid type: null, expected a string at key `token`"},
        ReadingCase{"CrewNameBoolean", R"({"crewName":true})", std::nullopt, "key `crewName`"},
        ReadingCase{"BaseArray", R"({"base":[]})", std::nullopt, "key `base`"},
        ReadingCase{"LogPathNumber", R"({"logPath":1.5})", std::nullopt,
                    "floating point `1.5`, expected a string or null at key `logPath`"},
        ReadingCase{"WrongTypeAfterGoodKeys", R"({"crew":"a","base":"b","token":{}})", std::nullopt,
                    "key `token`"},
        ReadingCase{"RecordKeyTwice", R"({"crew":"a","crew":"a"})", std::nullopt,
                    "duplicate field `crew`"},
        ReadingCase{"LogPathTwice", R"({"logPath":null,"brand":1,"logPath":null})", std::nullopt,
                    "duplicate field `logPath`"},
        ReadingCase{"NotAnObject", R"(["crew"])", std::nullopt, "expected a settings record"},
        ReadingCase{"Null", "null", std::nullopt, "expected a settings record"},
        ReadingCase{"ByteOrderMark", "\xEF\xBB\xBF{}", std::nullopt, "byte-order mark"},
        ReadingCase{"TrailingText", "{} x", std::nullopt, "parse error"},
        ReadingCase{"TwoValues", "{}{}", std::nullopt, "parse error"},
        ReadingCase{"Truncated", "{\n  \"crew\": \"veldmark\",\n  \"crewNa", std::nullopt,
                    "parse error"},
        ReadingCase{"Empty", "", std::nullopt, "parse error"},
        ReadingCase{"FormFeedIsNoWhitespace", "\f{}", std::nullopt, "parse error"},
        ReadingCase{"Comment", "/* c */{}", std::nullopt, "parse error"},
        ReadingCase{"NulAfterValue", std::string("{} \0 x", 5), std::nullopt, "NUL byte"},
        ReadingCase{"InvalidUtf8InText", "{\"crew\":\"\xC3\x28\"}", std::nullopt, "parse error"},
        ReadingCase{"Latin1Text", "{\"crew\":\"caf\xE9\"}", std::nullopt, "parse error"},
        ReadingCase{"LoneSurrogateEscape", R"({"crew":"\ud800"})", std::nullopt, "parse error"},
        // Cannot be written back; the parser refuses it in any key.
        ReadingCase{"NumberBeyondDouble", R"({"v":-1e400})", std::nullopt, "number overflow"},
        ReadingCase{"Depth127", record_nested(127),
                    record("", "", "", "", std::nullopt, json::parse(nested_arrays(126)))},
        ReadingCase{"Depth128", record_nested(128), std::nullopt, "nesting deeper than 127"},
        ReadingCase{"Depth128InSkippedKey", R"({"x":)" + nested_arrays(127) + "}", std::nullopt,
                    "nesting deeper than 127"}),
    [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

// Strings compare by unsigned bytes: `Z` is 0x5A and comes before the small letters, and the
// two-byte letter starts with 0xC3 and comes last. The order in the text, primary first, is not
// kept.
TEST(SettingsReader, BrandObjectKeysInAscendingByteOrder) {
  const CfgReading reading =
      read_settings_file_text("{\"brand\":{\"primary\":1,\"logo\":2,\"\xC3\xA9\":3,\"Z\":4}}");
  // Stops here on a failed reading, since the loop below goes through the record itself.
  ASSERT_TRUE(reading.cfg);
  std::string keys;
  for (const auto& [key, value] : reading.cfg->brand.items()) keys += key + ",";
  EXPECT_EQ(keys, "Z,logo,primary,\xC3\xA9,");
}

struct ArgumentCase {
  const char* name;
  std::string args;
  // Tells whether there was anything to read, which is separate from whether it was a valid
  // record: `{"cfg":null}` is found and still invalid.
  bool found;
  std::string error_part;  // empty: the record is valid
};

class CfgArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CfgArgument, FindsAndReadsTheRecordUnderCfg) {
  const ArgumentCase& c = GetParam();
  // The result has two levels: an empty optional means that there is no such key, and a reading
  // without a cfg means that the key's value or the whole text was refused.
  const std::optional<CfgReading> reading = read_cfg_argument(c.args, "cfg");
  // Has to come before the early return, or a record that was wrongly not found would pass
  // unnoticed.
  ASSERT_EQ(reading.has_value(), c.found);
  if (!reading) return;
  if (c.error_part.empty()) {
    EXPECT_TRUE(reading->cfg) << reading->error;
  } else {
    ASSERT_FALSE(reading->cfg);
    EXPECT_NE(reading->error.find(c.error_part), std::string::npos) << reading->error;
  }
}

// Repeated keys are refused only directly in the record under cfg. The same names beside cfg, or
// deeper inside brand, may repeat, so a reader that checked names without regard to their level
// would fail here. Text that breaks off counts as found, so that its parse error is reported
// rather than taken for a missing key.
INSTANTIATE_TEST_SUITE_P(
    Cases, CfgArgument,
    testing::Values(ArgumentCase{"Missing", "{}", false, ""},
                    ArgumentCase{"NotAnObject", "[]", false, ""},
                    ArgumentCase{"OtherKeysOnly", R"({"config":{}})", false, ""},
                    ArgumentCase{"EmptyRecord", R"({"cfg":{}})", true, ""},
                    ArgumentCase{"RepeatedKeyInsideCfg", R"({"cfg":{"crew":"a","crew":"b"}})", true,
                                 "duplicate field `crew`"},
                    ArgumentCase{"RecordKeysBesideCfgMayRepeat",
                                 R"({"crew":1,"crew":2,"cfg":{"crew":"a"}})", true, ""},
                    ArgumentCase{"RecordKeysDeeperMayRepeat",
                                 R"({"cfg":{"brand":{"crew":1,"crew":2}}})", true, ""},
                    ArgumentCase{"CfgNull", R"({"cfg":null})", true, "expected a settings record"},
                    ArgumentCase{"Malformed", R"({"cfg":{)", true, "parse error"}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
