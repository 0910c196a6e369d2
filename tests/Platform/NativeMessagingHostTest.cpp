#include "Platform/JsonCoding.hpp"
#include "Platform/NativeMessagingHost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace iridane {
namespace {

using nlohmann::json;
using Outcome = NativeMessagingHost::Outcome;

// Input served from memory, at most `step` bytes per read, as pipes deliver it.
class MemoryInput final : public ByteInput {
 public:
  explicit MemoryInput(std::string bytes, std::size_t step = SIZE_MAX) : bytes_(std::move(bytes)), step_(step) {}
  std::size_t read(std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), bytes_.size() - position_, step_});
    std::memcpy(buffer.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::size_t consumed() const { return position_; }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t position_ = 0;
};

class MemoryOutput final : public ByteOutput {
 public:
  bool write(std::string_view bytes) override {
    if (fail) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
  bool fail = false;
};

std::string header(std::uint32_t length) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &length, 4);
  return bytes;
}

// Echoes each message back under "echo", or "none" when the item holds no message.
void echo(ExtensionContext& context) {
  const auto& userInfo = context.inputItems().front().userInfo;
  const auto found = userInfo.find(kExtensionMessageKey);
  json reply = found == userInfo.end() ? json{{"none", true}} : json{{"echo", *found}};
  context.completeRequest({ExtensionItem{json{{std::string(kExtensionMessageKey), reply}}}});
}

std::vector<json> replies(const std::string& output) {
  std::vector<json> result;
  std::size_t position = 0;
  while (position + 4 <= output.size()) {
    std::uint32_t length;
    std::memcpy(&length, output.data() + position, 4);
    result.push_back(json::parse(output.substr(position + 4, length)));
    position += 4 + length;
  }
  EXPECT_EQ(position, output.size());
  return result;
}

TEST(NativeMessagingHostTest, ServesEveryMessageOfTheConnectionInOrder) {
  for (const std::size_t step : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
    MemoryInput input(NativeMessagingHost::frame(R"({"n":1})") + NativeMessagingHost::frame(R"({"n":"é"})") +
                          NativeMessagingHost::frame("[1,2]"),
                      step);
    MemoryOutput output;
    EXPECT_EQ(NativeMessagingHost::serve(input, output, echo), Outcome::endOfInput);
    const auto answers = replies(output.text);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], json({{"echo", {{"n", 1}}}}));
    EXPECT_EQ(answers[1], json({{"echo", {{"n", "é"}}}}));
    EXPECT_EQ(answers[2], json({{"echo", {1, 2}}}));
  }
}

TEST(NativeMessagingHostTest, LengthsCountBytesNotCharacters) {
  const std::string message = R"({"t":"Chaîne ✓ 🎉"})";
  MemoryInput input(NativeMessagingHost::frame(message));
  MemoryOutput output;
  NativeMessagingHost::serve(input, output, echo);
  std::uint32_t length;
  std::memcpy(&length, output.text.data(), 4);
  EXPECT_EQ(length, output.text.size() - 4);
  EXPECT_EQ(replies(output.text).at(0)["echo"]["t"], "Chaîne ✓ 🎉");
}

TEST(NativeMessagingHostTest, BodiesThatAreNotJsonCarryNoMessage) {
  for (const std::string& body : {std::string("not json"), std::string("{\"a\":\"\xC3\x28\"}"), std::string(),
                                  std::string("{\"a\":1} trailing")}) {
    MemoryInput input(NativeMessagingHost::frame(body));
    MemoryOutput output;
    EXPECT_EQ(NativeMessagingHost::serve(input, output, echo), Outcome::endOfInput);
    EXPECT_EQ(replies(output.text).at(0), json({{"none", true}})) << body;
  }
}

TEST(NativeMessagingHostTest, UnpairedSurrogateEscapesReadAsReplacementCharacters) {
  // Browsers send these when a page script cuts a text inside an emoji.
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {R"({"t":"coupé \ud83d"})", "coupé \uFFFD"},
      {R"({"t":"\uDC00 fin"})", "\uFFFD fin"},
      {R"({"t":"\ud83dA"})", "\uFFFDA"},
      {R"({"t":"\ud83d\ud83d\ude00"})", "\uFFFD😀"},
      {R"({"t":"\ud83d\n"})", "\uFFFD\n"},
      {R"({"t":"\ud83d\ude00 entier"})", "😀 entier"},
      // An escaped backslash before "ud83d" is text, not an escape.
      {R"({"t":"\\ud83d","\ud83d":1})", "\\ud83d"},
  };
  for (const auto& c : cases) {
    MemoryInput input(NativeMessagingHost::frame(c.body));
    MemoryOutput output;
    EXPECT_EQ(NativeMessagingHost::serve(input, output, echo), Outcome::endOfInput);
    EXPECT_EQ(replies(output.text).at(0)["echo"]["t"], c.text) << c.body;
  }
}

TEST(NativeMessagingHostTest, BadFramingStopsTheHost) {
  struct Case {
    std::string input;
    Outcome expected;
    std::size_t replies;
  } cases[] = {
      {"", Outcome::endOfInput, 0},
      {std::string("\x05\x00", 2), Outcome::truncatedInput, 0},
      {header(10) + "{}", Outcome::truncatedInput, 0},
      {NativeMessagingHost::frame("{}") + header(100), Outcome::truncatedInput, 1},
      {header(NativeMessagingHost::kMaximumMessageSize + 1) + "{}", Outcome::messageTooLarge, 0},
      {header(0xFFFFFFFF), Outcome::messageTooLarge, 0},
  };
  for (const auto& c : cases) {
    MemoryInput input(c.input);
    MemoryOutput output;
    EXPECT_EQ(NativeMessagingHost::serve(input, output, echo), c.expected);
    EXPECT_EQ(replies(output.text).size(), c.replies);
  }
}

TEST(NativeMessagingHostTest, ATooLargeLengthIsRefusedBeforeReadingTheBody) {
  MemoryInput input(header(NativeMessagingHost::kMaximumMessageSize + 1) + std::string(1000, ' '));
  MemoryOutput output;
  EXPECT_EQ(NativeMessagingHost::serve(input, output, echo), Outcome::messageTooLarge);
  EXPECT_EQ(input.consumed(), 4u);
}

TEST(NativeMessagingHostTest, AFailedReplyEndsTheConnection) {
  MemoryInput input(NativeMessagingHost::frame("{}") + NativeMessagingHost::frame("{}"));
  MemoryOutput output;
  output.fail = true;
  int handled = 0;
  EXPECT_EQ(NativeMessagingHost::serve(input, output,
                                       [&](ExtensionContext& context) {
                                         ++handled;
                                         echo(context);
                                       }),
            Outcome::outputFailed);
  EXPECT_EQ(handled, 1);
}

TEST(NativeMessagingHostTest, RepliesLongerThanBrowsersAcceptAreReplacedByAnError) {
  for (const std::size_t length :
       {std::size_t{1000}, NativeMessagingHost::kMaximumReplySize, NativeMessagingHost::kMaximumReplySize + 1}) {
    // {"t":"…"} is 8 bytes around the text.
    const std::string text(length - 8, 'x');
    MemoryInput input(NativeMessagingHost::frame("{}"));
    MemoryOutput output;
    NativeMessagingHost::serve(input, output, [&](ExtensionContext& context) {
      context.completeRequest({ExtensionItem{json{{std::string(kExtensionMessageKey), {{"t", text}}}}}});
    });
    const auto answer = replies(output.text).at(0);
    if (length <= NativeMessagingHost::kMaximumReplySize) {
      EXPECT_EQ(answer, json({{"t", text}}));
      EXPECT_EQ(output.text.size(), 4 + length);
    } else {
      EXPECT_EQ(answer, json::parse(NativeMessagingHost::kReplyTooLong));
      EXPECT_EQ(answer["ok"], false);
    }
  }
}

TEST(NativeMessagingHostTest, DeeplyNestedJsonIsHandledWithoutRecursion) {
  const std::size_t depth = 200000;
  const std::string body = std::string(depth, '[') + std::string(depth, ']');
  MemoryInput input(NativeMessagingHost::frame(body));
  MemoryOutput output;
  int handled = 0;
  std::size_t receivedDepth = 0;
  EXPECT_EQ(NativeMessagingHost::serve(
                input, output,
                [&](ExtensionContext& context) {
                  ++handled;
                  // The handler gets the whole nesting, walked here without recursion.
                  const auto& userInfo = context.inputItems().front().userInfo;
                  const auto found = userInfo.find(kExtensionMessageKey);
                  if (found != userInfo.end()) {
                    for (const json* level = &*found; level->is_array(); ++receivedDepth) {
                      if (level->empty()) {
                        ++receivedDepth;
                        break;
                      }
                      level = &level->front();
                    }
                  }
                  context.completeRequest({ExtensionItem{json{{std::string(kExtensionMessageKey), {{"ok", false}}}}}});
                }),
            Outcome::endOfInput);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(receivedDepth, depth);
  EXPECT_EQ(replies(output.text).at(0), json({{"ok", false}}));
}

TEST(NativeMessagingHostTest, HalvesOfSurrogatePairsBecomeReplacementCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(["\ud800"])", R"(["\uFFFD"])"},
      {R"(["a\udc00b"])", R"(["a\uFFFDb"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a whole pair stays
      {R"(["\ud83d\ud83d\ude00"])", R"(["\uFFFD\ud83d\ude00"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},  // an escaped backslash, then text
      {R"(["\u00e9\n\"\ud800"])", R"(["\u00e9\n\"\uFFFD"])"},
      {R"(["\ud800)", R"(["\uFFFD)"},
  };
  for (const auto& [input, expected] : cases) {
    const json read = parseReplacingLoneSurrogates(input);
    const json wanted = json::parse(expected, nullptr, /*allow_exceptions=*/false);
    if (wanted.is_discarded()) {
      EXPECT_TRUE(read.is_discarded()) << input;
    } else {
      EXPECT_EQ(read, wanted) << input;
    }
  }
  MemoryInput input(NativeMessagingHost::frame(R"({"texts":["\ud800 x"]})"));
  MemoryOutput output;
  json received;
  NativeMessagingHost::serve(input, output, [&](ExtensionContext& context) {
    received = context.inputItems().front().userInfo[std::string(kExtensionMessageKey)];
  });
  EXPECT_EQ(received, json({{"texts", {"\xEF\xBF\xBD x"}}}));
}

}  // namespace
}  // namespace iridane
