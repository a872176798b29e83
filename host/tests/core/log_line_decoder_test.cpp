/*
 * Checks how LogLineDecoder turns raw log bytes into lines of valid UTF-8, however the bytes are
 * cut into pieces. Two tables of cases feed pieces in order to one decoder, which carries an
 * unfinished line and a partial character from one feed to the next: the first table uses the
 * default line limit, the second a limit of 8 bytes. A separate test covers reset. The last test
 * compares random cuts of random bytes with a single feed of the same bytes, so it needs no
 * hand-written expectations.
 */
#include "core/log_line_decoder.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvane {
namespace {

// U+FFFD in UTF-8. It takes three bytes where the bad byte took one, which matters wherever a line
// is near its limit.
const std::string replacement = "\xEF\xBF\xBD";

// Feeds the pieces in order and gathers the lines of all of them in one list. The decoder belongs
// to the caller, who can still ask it for the pending text afterwards.
std::vector<std::string> decode_pieces(const std::vector<std::string>& pieces,
                                       LogLineDecoder& decoder) {
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) decoder.feed(piece, lines);
  return lines;
}

struct DecoderCase {
  // Becomes part of the test's name, so it must be unique in its table and hold no spaces or
  // punctuation.
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
  // The decoded text of the unfinished line after the last piece. The bytes of an incomplete
  // character are not in it: "ab\xE2\x82" leaves "ab".
  std::string pending;
};

class LogLineDecoding : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(LogLineDecoding, GivesTheCompleteLinesAndKeepsTheRest) {
  LogLineDecoder decoder;
  EXPECT_EQ(decode_pieces(GetParam().pieces, decoder), GetParam().lines);
  EXPECT_EQ(decoder.pending_text(), GetParam().pending);
}

// A sequence that starts well but breaks off gives one replacement (E2 82 before "b"), while bytes
// that can't start or go on with a valid sequence give one each (ED A0 80 gives three). Some
// literals are split after a hex escape because a "b" right behind it would be read as another hex
// digit; without a comma between them the halves are still one piece.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineDecoding,
    ::testing::Values(
        DecoderCase{"LineFeedEndsLines", {"one\ntwo\n"}, {"one", "two"}, ""},
        DecoderCase{"CrLfStripped", {"one\r\ntwo\r\n"}, {"one", "two"}, ""},
        DecoderCase{"LoneCrInsideStays", {"a\rb\n"}, {"a\rb"}, ""},
        DecoderCase{"LoneCrDoesNotEndLine", {"a\rb"}, {}, "a\rb"},
        DecoderCase{"OnlyCrLineSendsNothing", {"\r\r\n", "x\n"}, {"x"}, ""},
        DecoderCase{"EmptyLinesSendNothing", {"\n\n\r\n"}, {}, ""},
        DecoderCase{"SpacesAndTabsAtEndsStay", {" \ta \t\r\n"}, {" \ta \t"}, ""},
        DecoderCase{"UnfinishedLineWaits", {"done\nhalf"}, {"done"}, "half"},
        DecoderCase{"LineCutAcrossPieces", {"hel", "lo\nwor", "ld\n"}, {"hello", "world"}, ""},
        DecoderCase{"CrAndLfInDifferentPieces", {"a\r", "\nb\n"}, {"a", "b"}, ""},
        DecoderCase{"InvalidByteReplaced",
                    {"a\xFF"
                     "b\n"},
                    {"a" + replacement + "b"},
                    ""},
        DecoderCase{"LoneContinuationReplaced", {"\x80x\n"}, {replacement + "x"}, ""},
        DecoderCase{"OverlongReplacedPerByte", {"\xC0\x80\n"}, {replacement + replacement}, ""},
        DecoderCase{"SurrogateReplacedPerByte",
                    {"\xED\xA0\x80\n"},
                    {replacement + replacement + replacement},
                    ""},
        DecoderCase{"TruncatedSequenceIsOneReplacement",
                    {"a\xE2\x82"
                     "b\n"},
                    {"a" + replacement + "b"},
                    ""},
        DecoderCase{"LineFeedCutsSequenceShort", {"a\xF0\x9F\n"}, {"a" + replacement}, ""},
        DecoderCase{"ValidMultiByteKept",
                    {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x9A\x80\n"},
                    {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x9A\x80"},
                    ""},
        DecoderCase{"CharacterSplitAcrossPieces", {"a\xE2", "\x82\xAC\n"}, {"a\xE2\x82\xAC"}, ""},
        DecoderCase{"FourByteCharacterInFourPieces",
                    {"\xF0", "\x9F", "\x9A", "\x80!\n"},
                    {"\xF0\x9F\x9A\x80!"},
                    ""},
        DecoderCase{"SplitCharacterThatNeverCompletes",
                    {"a\xE2\x82", "b\n"},
                    {"a" + replacement + "b"},
                    ""},
        DecoderCase{"PartialCharacterHeldBack", {"ab\xE2\x82"}, {}, "ab"}),
    [](const ::testing::TestParamInfo<DecoderCase>& info) { return info.param.name; });

TEST(LogLineDecoder, ResetDropsUnfinishedLineAndPartialCharacter) {
  LogLineDecoder decoder;
  std::vector<std::string> lines;
  decoder.feed("old text \xE2\x82", lines);
  decoder.reset();
  // If the partial character had survived the reset, \xAC would complete E2 82 to a euro sign.
  // Alone it is a stray continuation byte and is replaced, and "old text " must not appear in
  // front of it.
  decoder.feed(
      "\xAC"
      "new\n",
      lines);
  EXPECT_EQ(lines, (std::vector<std::string>{replacement + "new"}));
}

struct LongLineCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
  // The sum of what the feeds return. A line whose rest is skipped over several pieces counts
  // once.
  std::size_t cut_lines;
};

class LongLineDecoding : public ::testing::TestWithParam<LongLineCase> {};

// With a limit of 8 bytes: a longer line gives its first 8 bytes (whole
// characters only) at once and skips the rest up to the next line feed.
TEST_P(LongLineDecoding, CutsALineAtTheLimitAndSkipsItsRest) {
  LogLineDecoder decoder(8);
  std::vector<std::string> lines;
  std::size_t cut_lines = 0;
  for (const std::string& piece : GetParam().pieces) cut_lines += decoder.feed(piece, lines);
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(cut_lines, GetParam().cut_lines);
  // Holds after the last piece even when no line feed has come yet.
  EXPECT_LE(decoder.pending_text().size(), 8u);
}

// The limit applies to decoded bytes: "abcdefg" plus a three-byte character or replacement would
// make 10, so the line ends at 7 bytes, and the "xyz" behind it is not used to fill the gap.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongLineDecoding,
    ::testing::Values(
        LongLineCase{"LineAtTheLimitIsWhole", {"abcdefgh\nx\n"}, {"abcdefgh", "x"}, 0},
        LongLineCase{"LongerLineCut", {"abcdefghij\nnext\n"}, {"abcdefgh", "next"}, 1},
        LongLineCase{
            "OneByteOverAtTheLineFeed", {"abcdefgh!", "\nnext\n"}, {"abcdefgh", "next"}, 1},
        LongLineCase{"FirstPartGoesOutBeforeTheLineFeed", {"abcdefghijklmnop"}, {"abcdefgh"}, 1},
        LongLineCase{"RestSkippedAcrossPieces",
                     {"abcde", "fghijk", "lmnop", "qr\nnext\n"},
                     {"abcdefgh", "next"},
                     1},
        LongLineCase{"CharacterThatDoesNotFitIsLeftOut",
                     {"abcdefg\xE2\x82\xACxyz\nnext\n"},
                     {"abcdefg", "next"},
                     1},
        LongLineCase{
            "ReplacementThatDoesNotFitIsLeftOut", {"abcdefg\xFF\nnext\n"}, {"abcdefg", "next"}, 1},
        LongLineCase{"TwoLongLinesCutEach",
                     {"0123456789\nshort\nabcdefghijk\n"},
                     {"01234567", "short", "abcdefgh"},
                     2},
        // What a crash leaves where the log's end was reserved: a run of NUL
        // bytes is no part of the line behind it and takes none of its room.
        LongLineCase{"NulRunBeforeALineIsLeftOut",
                     {std::string(5, '\0'), std::string(20, '\0') + "abcdefgh\nnext\n"},
                     {"abcdefgh", "next"},
                     0},
        LongLineCase{"NulRunAloneIsNoLine", {std::string(20, '\0') + "\nnext\n"}, {"next"}, 0},
        LongLineCase{"NulBytesInsideALineCount",
                     {"ab" + std::string(10, '\0') + "\nnext\n"},
                     {"ab" + std::string(6, '\0'), "next"},
                     1}),
    [](const ::testing::TestParamInfo<LongLineCase>& info) { return info.param.name; });

// Any cut of the same bytes gives the same lines as decoding them in one piece,
// whether the bytes are valid UTF-8 or not, and whether lines are cut at the
// limit or not.
TEST(LogLineDecoder, RandomCutsGiveTheSameLinesAsOnePiece) {
  // At most 60 tokens, each decoding to 9 bytes or fewer, stay far below the default limit, so
  // only the limit of 16 cuts lines here.
  for (const std::size_t max_line_bytes :
       {LogLineDecoder::default_max_line_bytes, std::size_t{16}}) {
    // Seeded anew for each limit, so both see the same bytes and the same cuts, and a failing
    // round can be repeated.
    std::mt19937 random(20240611);
    // Tokens may join up: "\xE2\x82" followed by "\x80" is a valid character. The NUL is built by
    // length because a "\0" literal would convert to an empty string.
    const std::vector<std::string> alphabet = {"a",
                                               "Z",
                                               " ",
                                               "\r",
                                               "\n",
                                               "\xC3\xA4",
                                               "\xE2\x82\xAC",
                                               "\xF0\x9F\x9A\x80",
                                               "\xFF",
                                               "\x80",
                                               "\xE2\x82",
                                               "\xED\xA0\x80",
                                               "\xF4\x90",
                                               std::string(1, '\0')};
    for (int round = 0; round < 300; ++round) {
      std::string bytes;
      const int tokens = std::uniform_int_distribution<int>(0, 60)(random);
      for (int i = 0; i < tokens; ++i) {
        bytes +=
            alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
      }
      LogLineDecoder whole(max_line_bytes);
      std::vector<std::string> expected;
      whole.feed(bytes, expected);

      LogLineDecoder cut(max_line_bytes);
      std::vector<std::string> lines;
      for (std::size_t at = 0; at < bytes.size();) {
        // Pieces of 1 to 5 bytes often split a character. The last length may reach past the end;
        // substr shortens it and the loop stops.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 5)(random);
        cut.feed(std::string_view(bytes).substr(at, length), lines);
        at += length;
      }
      ASSERT_EQ(lines, expected) << "round " << round << ", limit " << max_line_bytes;
      // Text behind the last line feed is not in the lines, so it is compared separately.
      ASSERT_EQ(cut.pending_text(), whole.pending_text()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace quorvane
