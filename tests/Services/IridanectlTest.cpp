// iridanectl end to end: the real executable, its output and its errors.

#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <sstream>

namespace iridane {
namespace {

using nlohmann::json;

// Puts the executable path given by the build in front of the arguments and passes input as
// standard input. arguments is taken by value, so the insert leaves the caller's list untouched.
testing::RunResult iridanectl(std::vector<std::string> arguments, std::string_view input = {}) {
  arguments.insert(arguments.begin(), IRIDANECTL_EXECUTABLE);
  return testing::run(arguments, input);
}

// Reads the output as one JSON value per line. json::parse throws on any line that is not complete
// JSON, which fails the test.
std::vector<json> lines(const std::string& output) {
  std::vector<json> result;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) result.push_back(json::parse(line));
  return result;
}

TEST(IridanectlTest, NormalizeReadsLines) {
  // The expected output shows the curly apostrophe made straight, letters lower-cased, and the
  // repeated a shrunk to one, while the run of exclamation marks is kept.
  const auto result = iridanectl({"normalize"}, "C’EST NUL\nSaaaalut !!!\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "c'est nul\nsalut !!!\n");
}

TEST(IridanectlTest, AnalyzeWritesOneObjectPerTextInTheClassifiersOrder) {
  // Two input lines must give two objects, in input order.
  const auto result = iridanectl({"analyze"}, "Bonne journée\nEspèce de connard, je vais te tuer\n");
  EXPECT_EQ(result.status, 0) << result.errors;
  const auto objects = lines(result.output);
  ASSERT_EQ(objects.size(), 2u);
  // A text with no detection still has a detections key, holding an empty array.
  EXPECT_EQ(objects[0], json({{"text", "Bonne journée"}, {"detections", json::array()}}));
  // Checks the raw bytes as well: text must be the first key written, which comparing parsed
  // objects cannot show.
  EXPECT_EQ(result.output.substr(0, 8), R"({"text":)");
  const auto& detections = objects[1]["detections"];
  ASSERT_EQ(detections.size(), 2u);
  // The threat is listed first, and its trigger is the matched phrase rather than the whole text.
  EXPECT_EQ(detections[0]["category"], "menace");
  EXPECT_EQ(detections[0]["trigger"], "je vais te tuer");
  // Scores must not increase down the list.
  EXPECT_GE(detections[0]["score"].get<double>(), detections[1]["score"].get<double>());
}

TEST(IridanectlTest, ThresholdKeepsOnlyTextsWithADetectionAtOrAboveIt) {
  // Texts given as arguments are analysed in turn. With a 0.5 threshold, a text with nothing at or
  // above it gets no object at all, so only one is written.
  const auto result = iridanectl({"analyze", "--threshold", "0.5", "quel idiot", "pauvre con", "bonjour"});
  EXPECT_EQ(result.status, 0);
  const auto objects = lines(result.output);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["text"], "pauvre con");
}

TEST(IridanectlTest, InvalidUtf8LinesGiveAnObjectSayingWhySoOutputsStayAligned) {
  // The middle line is not valid UTF-8. It still gets an object, holding its line number and an
  // error instead of text, so the nth object matches the nth input line.
  const auto result = iridanectl({"analyze"}, "bonjour\n\xFF\xFE oups\nconnard\n");
  EXPECT_EQ(result.status, 0);
  const auto objects = lines(result.output);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[1]["line"], 2);
  EXPECT_NE(objects[1]["error"].get<std::string>().find("UTF-8"), std::string::npos);
  EXPECT_EQ(objects[2]["text"], "connard");
  // The warning on standard error names the skipped line and suggests converting the input from
  // latin1 with iconv.
  EXPECT_NE(result.errors.find("ligne 2 ignorée"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("iconv -f latin1 -t utf-8"), std::string::npos) << result.errors;

  // normalize writes an empty line in place of the invalid one, so output and input keep the same
  // number of lines.
  const auto normalized = iridanectl({"normalize"}, "A\n\xE9t\xE9\nB\n");
  EXPECT_EQ(normalized.status, 0);
  EXPECT_EQ(normalized.output, "a\n\nb\n");
  EXPECT_NE(normalized.errors.find("iconv -f latin1 -t utf-8"), std::string::npos) << normalized.errors;
}

TEST(IridanectlTest, AByteOrderMarkAtTheStartIsDropped) {
  // The mark is dropped only at the start of the input; both commands must treat the first line as
  // if it were not there.
  EXPECT_EQ(iridanectl({"normalize"}, "\xEF\xBB\xBF" "Bonjour\nSalut\n").output, "bonjour\nsalut\n");
  const auto analyzed = iridanectl({"analyze"}, "\xEF\xBB\xBF" "connard\n");
  EXPECT_EQ(lines(analyzed.output).at(0)["text"], "connard");
}

TEST(IridanectlTest, LexiconErrorsAreClearAndBrokenEntriesAreWarnings) {
  testing::TempDir dir;
  // Three lexicon files: one that is not JSON, one that is valid JSON but lacks updatedAt, and one
  // complete file whose regex entry does not compile, next to a plain entry.
  std::ofstream(dir / "casse.json") << "{ pas du json";
  std::ofstream(dir / "incomplet.json") << R"({"version":"1","entries":[],"mitigators":[]})";
  std::ofstream(dir / "avertissement.json")
      << R"({"version":"1","updatedAt":"x","mitigators":[],"entries":[{"pattern":"(tuer","category":"menace","weight":0.9,"regex":true},{"pattern":"zut","category":"insulte","weight":0.6}]})";

  const struct {
    std::string file;
    int status;
    const char* message;
  } cases[] = {
      {(dir / "absent.json").string(), 1, "impossible de lire le lexique"},
      {(dir / "casse.json").string(), 1, "n'est pas un JSON valide"},
      {(dir / "incomplet.json").string(), 1, "Clé manquante : updatedAt"},
  };
  for (const auto& c : cases) {
    // Each fatal lexicon problem exits with 1 and writes only its message, leaving standard output
    // empty.
    const auto result = iridanectl({"analyze", "--lexicon", c.file, "texte"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
  }
  // A regex that does not compile is only a warning, quoted in French marks: the run exits with 0
  // and the plain entry still detects zut.
  const auto warned = iridanectl({"analyze", "--lexicon", (dir / "avertissement.json").string(), "zut alors"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.errors.find("« (tuer »"), std::string::npos) << warned.errors;
  EXPECT_EQ(lines(warned.output).at(0)["detections"][0]["trigger"], "zut");
}

// A user's runaway expression shows up: one warning per text whose search ran out of time, with
// the pipeline and with the lexicon classifier alone.
TEST(IridanectlTest, AnExpressionThatRunsOutOfTimeIsReportedOncePerText) {
  testing::TempDir dir;
  // The nested repetition (2+2+)+y backtracks explosively on a long run of 2s followed by a space,
  // since the y can never match, so the search on the first text runs out of time.
  std::ofstream(dir / "lent.json")
      << R"({"version":"1","updatedAt":"x","mitigators":[],"entries":[{"pattern":"(2+2+)+y","category":"haine","weight":0.9,"regex":true},{"pattern":"connard","category":"insulte","weight":0.7}]})";
  const std::string slow = std::string(40, '2') + " y connard";
  // Runs once with the full pipeline and once with --lexicon-only; both must behave the same.
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--lexicon-only"}}) {
    std::vector<std::string> arguments{"analyze", "--lexicon", (dir / "lent.json").string()};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    const auto result = iridanectl(arguments, slow + "\nbonjour\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    // The time-limit message must appear exactly once: a second search starting just past the
    // first must find nothing.
    const auto first = result.errors.find("limite de temps");
    ASSERT_NE(first, std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("limite de temps", first + 1), std::string::npos) << result.errors;
    // The warning names text 1, the slow line.
    EXPECT_NE(result.errors.find("texte 1"), std::string::npos) << result.errors;
    // Both texts still get an object, so a timeout does not drop the text.
    EXPECT_EQ(lines(result.output).size(), 2u);
  }
}

TEST(IridanectlTest, TrainsAModelAndAnalyzesWithItAloneOrBesideTheLexicon) {
  testing::TempDir dir;
  {
    std::ofstream corpus(dir / "corpus.txt");
    for (int i = 0; i < 30; ++i) {
      corpus << "__label__menace je vais te tuer ce soir\n__label__neutre quelle belle journee\n";
    }
    corpus << "__label__inconnue texte\n";
  }
  const auto refused =
      iridanectl({"train-model", "--input", (dir / "corpus.txt").string(), "--output", (dir / "m.ftz").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("ligne 61 : étiquette inconnue « inconnue »"), std::string::npos) << refused.errors;

  {
    // Copies every line except the one with the unknown label, leaving the 60 valid lines.
    std::ifstream in(dir / "corpus.txt");
    std::ofstream out(dir / "propre.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("inconnue") == std::string::npos) out << line << "\n";
    }
  }
  // Small --dimension and --buckets values keep the model small.
  const auto trained = iridanectl({"train-model", "--input", (dir / "propre.txt").string(), "--output",
                                   (dir / "m.ftz").string(), "--dimension", "8", "--buckets", "2000"});
  ASSERT_EQ(trained.status, 0) << trained.errors;
  // Every tenth text is held out: lines 10, 20… are all "neutre" here.
  EXPECT_NE(trained.output.find("| neutre | 6 |"), std::string::npos) << trained.output;

  // With --model alone, the detection comes from the model, and its trigger says so instead of
  // quoting words from the text.
  const auto model = iridanectl({"analyze", "--model", (dir / "m.ftz").string(), "je vais te tuer ce soir"});
  ASSERT_EQ(model.status, 0) << model.errors;
  const auto modelDetections = lines(model.output).at(0)["detections"];
  ASSERT_EQ(modelDetections.size(), 1u);
  EXPECT_EQ(modelDetections[0]["category"], "menace");
  EXPECT_NE(modelDetections[0]["trigger"].get<std::string>().find("analyse du sens par le modèle"), std::string::npos);

  // Both: the lexicon's 0.95 for the threat beats the model's capped score; its insult is kept.
  const auto both = iridanectl({"analyze", "--model", (dir / "m.ftz").string(), "--lexicon", IRIDANE_LEXICON,
                                "connard, je vais te tuer ce soir"});
  ASSERT_EQ(both.status, 0) << both.errors;
  const auto merged = lines(both.output).at(0)["detections"];
  // One detection per category: the lexicon's threat with its quoted words first, then the insult.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0]["category"], "menace");
  EXPECT_EQ(merged[0]["trigger"], "je vais te tuer");
  EXPECT_EQ(merged[1]["category"], "insulte");

  // A model path that cannot be loaded is a runtime failure, exit 1.
  const auto missing = iridanectl({"analyze", "--model", (dir / "absent.ftz").string(), "x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("impossible de charger le modèle"), std::string::npos);
}

TEST(IridanectlTest, UsageErrorsSayWhatIsWrongAndWhereTheHelpIsInAFewLines) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"analyze", "--threshold", "beaucoup"}, "--threshold attend un nombre entre 0 et 1 (par exemple 0.5 ou 0,5)"},
      {{"analyze", "--threshold", "1,5"}, "pas « 1,5 »"},
      {{"analyze", "--threshold"}, "--threshold attend une valeur."},
      {{"analyze", "--inconnue", "texte"}, "option inconnue : --inconnue"},
      {{"analyze", "-x"}, "option inconnue : -x"},
      {{"normalize", "--lexicon=x"}, "option inconnue : --lexicon"},
      {{"frobnicate"}, "commande inconnue : frobnicate"},
      {{"evaluate"}, "evaluate attend --corpus FICHIER."},
      {{"train-model", "--input", "x"}, "train-model attend --input CORPUS et --output MODELE."},
      {{"train-model", "--epochs", "0"}, "--epochs attend un entier de 1 à"},
      {{"bluesky"}, "iridanectl bluesky attend une commande."},
      {{"bluesky", "block"}, "DID"},
      {{"bluesky", "timeline", "--limit", "500"}, "--limit attend un entier de 1 à 100"},
      {{"research", "verify"}, "NOM"},
      {{"research", "discover", "--theme", "x"}, "research discover attend --theme THEME et --platform COMPTES."},
      {{"help", "frobnicate"}, "commande inconnue : frobnicate"},
  };
  for (const auto& c : cases) {
    const auto result = iridanectl(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    // Usage errors exit with 2, apart from the 1 used for runtime failures, and write nothing on
    // standard output. They must point to iridanectl help, must not print the full help (which
    // starts with Utilisation), and must stay within two newlines.
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.output, "") << shown;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << shown << result.errors;
    EXPECT_NE(result.errors.find("iridanectl help"), std::string::npos) << shown;
    EXPECT_EQ(result.errors.find("Utilisation"), std::string::npos) << shown << ": not the whole help";
    EXPECT_LE(std::count(result.errors.begin(), result.errors.end(), '\n'), 2) << shown << result.errors;
  }
}

// Width in characters of the longest line.
std::size_t widestLine(const std::string& text) {
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a character counts once
  // however many bytes it takes. The final max measures a last line with no newline. Example:
  // "é\nab" gives 2.
  std::size_t widest = 0, width = 0;
  for (const unsigned char c : text) {
    if (c == '\n') {
      widest = std::max(widest, width);
      width = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++width;
    }
  }
  return std::max(widest, width);
}

// Whether `words` stand in `text` as whole words: CLI11's "TEXT", not the French "TEXTE".
bool containsWords(const std::string& text, const std::string& words) {
  // The cast to unsigned char keeps bytes above 127 valid for isalpha. In the default C locale
  // those bytes are not letters, so an accented letter right after a match does not stop it being
  // a whole word.
  const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // The search resumes one byte past each rejected hit, so a later whole-word occurrence is still
  // found. Example: in "TEXTE TEXT" the first hit is followed by E and rejected, and the second
  // one matches.
  for (auto at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) {
    const bool startsWord = at == 0 || !isLetter(text[at - 1]);
    const bool endsWord = at + words.size() == text.size() || !isLetter(text[at + words.size()]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

TEST(IridanectlTest, EveryCommandHasItsOwnShortFrenchHelp) {
  // The empty vector stands for iridanectl itself, with no command.
  const std::vector<std::string> commands[] = {
      {},
      {"normalize"},
      {"analyze"},
      {"evaluate"},
      {"train-model"},
      {"research"},
      {"research", "verify"},
      {"research", "discover"},
      {"bluesky"},
      {"bluesky", "login"},
      {"bluesky", "logout"},
      {"bluesky", "timeline"},
      {"bluesky", "notifications"},
      {"bluesky", "profiles"},
      {"bluesky", "block"},
      {"bluesky", "unblock"},
      {"bluesky", "mute"},
      {"bluesky", "unmute"},
      {"bluesky", "like"},
      {"bluesky", "repost"},
  };
  for (const auto& command : commands) {
    std::string path = "iridanectl";
    for (const auto& name : command) path += " " + name;
    // -h and --help must give the same checks for each command path.
    for (const char* flag : {"--help", "-h"}) {
      auto arguments = command;
      arguments.push_back(flag);
      const auto result = iridanectl(arguments);
      EXPECT_EQ(result.status, 0) << path;
      // Help opens with the full command path, for example "Utilisation : iridanectl bluesky
      // block".
      EXPECT_TRUE(result.output.starts_with("Utilisation : " + path)) << result.output;
      // At most 80 columns and 24 newlines, the size of a standard terminal screen.
      EXPECT_LE(widestLine(result.output), 80u) << result.output;
      EXPECT_LE(std::count(result.output.begin(), result.output.end(), '\n'), 24) << result.output;
      // Words from CLI11's default English help must not appear. containsWords keeps the French
      // TEXTE from counting as TEXT.
      for (const char* english : {"Usage", "OPTIONS", "Print this", "SUBCOMMAND", "REQUIRED", "TEXT"}) {
        EXPECT_FALSE(containsWords(result.output, english)) << path << ": " << english;
      }
    }
    auto asked = command;
    asked.insert(asked.begin(), "help");
    auto flagged = command;
    flagged.push_back("--help");
    // "help" followed by the path must print exactly what the path followed by --help prints.
    EXPECT_EQ(iridanectl(asked).output, iridanectl(flagged).output) << path;
  }
  // With no command, the usage goes to standard error with exit status 2, as for a usage error.
  const auto bare = iridanectl({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_TRUE(bare.errors.starts_with("Utilisation : iridanectl")) << bare.errors;
}

TEST(IridanectlTest, VersionOptionValueDoubleDashAndStandardInput) {
  const auto version = iridanectl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.output.starts_with("iridanectl 1.")) << version.output;

  // --opt=value, then "--": what follows is text, even when it looks like an option.
  const auto equals = iridanectl({"analyze", "--threshold=0.5", "--", "--pauvre con", "-"});
  ASSERT_EQ(equals.status, 0) << equals.errors;
  const auto objects = lines(equals.output);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["text"], "--pauvre con");

  // "-" is standard input, in its place among the texts.
  const auto mixed = iridanectl({"analyze", "bonjour", "-", "salut"}, "connard\nidiot\n");
  ASSERT_EQ(mixed.status, 0) << mixed.errors;
  std::vector<std::string> texts;
  for (const auto& object : lines(mixed.output)) texts.push_back(object["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"bonjour", "connard", "idiot", "salut"}));

  EXPECT_EQ(iridanectl({"normalize", "C’EST NUL", "Saaaalut"}).output, "c'est nul\nsalut\n");
  EXPECT_EQ(iridanectl({"normalize", "-"}, "ÇA\n").output, "ca\n");
  // --undisguised also splits glued words, as in the disguise tests.
  EXPECT_EQ(iridanectl({"normalize", "--undisguised", "lesjuifsontdesrats"}).output, "les juifs sont des rats\n");
}

TEST(IridanectlTest, NumbersAreReadWrittenTheFrenchWayToo) {
  // The point, the French comma, and a leading comma with no zero must all parse as one half.
  for (const char* threshold : {"0.5", "0,5", ",5"}) {
    const auto result = iridanectl({"analyze", "--threshold", threshold, "quel idiot", "pauvre con"});
    EXPECT_EQ(result.status, 0) << threshold << result.errors;
    EXPECT_EQ(lines(result.output).size(), 1u) << threshold;
  }
  testing::TempDir dir;
  std::ofstream(dir / "corpus.tsv") << "insulte\tpauvre con\nneutre\tbonjour\n";
  // The threshold given as 0,4 is printed back with a point and two decimals.
  const auto evaluated = iridanectl({"evaluate", "--corpus", (dir / "corpus.tsv").string(), "--threshold", "0,4"});
  EXPECT_EQ(evaluated.status, 0) << evaluated.errors;
  EXPECT_NE(evaluated.output.find("seuil 0.40 : 1/1"), std::string::npos) << evaluated.output;

  // A class holding hateful and harmless texts is reported in two rows, one for each part.
  std::ofstream(dir / "classes.tsv") << "insulte\tmelange\tpauvre con\nneutre\tmelange\tbonjour\n"
                                        "neutre\tmelange\tbonsoir\n";
  // Rows have three columns: label, class and text. The class melange holds one insult and two
  // neutre texts, so its hateful row counts 1 text and its harmless row counts 2.
  const auto classes = iridanectl({"evaluate", "--corpus", (dir / "classes.tsv").string()});
  EXPECT_NE(classes.output.find("| melange | 1 | 1 | 1.00 |"), std::string::npos) << classes.output;
  EXPECT_NE(classes.output.find("| melange (inoffensif) | 2 | 0 | 0.00 |"), std::string::npos) << classes.output;
}

// Runs iridanectl through the shell, for redirections the test runner does not make.
testing::RunResult throughShell(const std::string& redirected, std::string_view input) {
  // sh -c sets $0 to the executable path, and exec replaces the shell with iridanectl, so the
  // redirections apply to it and the status returned is iridanectl's own.
  return testing::run({"/bin/sh", "-c", "exec \"$0\" " + redirected, IRIDANECTL_EXECUTABLE}, input);
}

TEST(IridanectlTest, OutputThatCannotBeWrittenIsAnError) {
  const struct {
    const char* command;
    const char* reason;
  } cases[] = {
      {"normalize > /dev/full", "impossible d'écrire la sortie"},
      {"analyze > /dev/full", "impossible d'écrire la sortie"},
      {"analyze >&-", "impossible d'écrire la sortie"},
      {"evaluate --corpus - > /dev/full", "impossible d'écrire la sortie"},
  };
  for (const auto& c : cases) {
    // The same input serves each case: for evaluate --corpus -, it is a one-line corpus.
    const auto result = throughShell(c.command, "neutre\tbonjour\n");
    EXPECT_EQ(result.status, 1) << c.command;
    EXPECT_NE(result.errors.find(c.reason), std::string::npos) << c.command << result.errors;
  }
  // The reader quitting early ends the program quietly, as it does every filter.
  const auto quitting = testing::run({"/bin/sh", "-c", "yes bonjour | head -n 200000 | \"$0\" normalize | head -n 1",
                                      IRIDANECTL_EXECUTABLE});
  EXPECT_EQ(quitting.status, 0);
  EXPECT_EQ(quitting.output, "bonjour\n");
  EXPECT_EQ(quitting.errors, "");
}

// A corpus fastText can learn from in a moment.
void writeCorpus(const std::filesystem::path& path, int repeats = 30) {
  // Writes 2 × repeats lines, alternating the menace and neutre labels.
  std::ofstream corpus(path);
  for (int i = 0; i < repeats; ++i) {
    corpus << "__label__menace je vais te tuer ce soir\n__label__neutre quelle belle journee\n";
  }
}

TEST(IridanectlTest, TrainModelChecksItsOutputBeforeTraining) {
  testing::TempDir dir;
  writeCorpus(dir / "corpus.txt");
  std::filesystem::create_directory(dir / "dossier");
  // The size is recorded to show afterwards that no refused run overwrote the corpus.
  const auto before = std::filesystem::file_size(dir / "corpus.txt");
  const struct {
    std::string output;
    const char* message;
  } cases[] = {
      {(dir / "corpus.txt").string(), "remplacerait le corpus lui-même"},
      {(dir / "." / "corpus.txt").string(), "remplacerait le corpus lui-même"},
      {(dir / "absent" / "m.ftz").string(), "impossible d'écrire le modèle dans"},
      {(dir / "dossier").string(), "est un dossier"},
  };
  for (const auto& c : cases) {
    const auto result = iridanectl({"train-model", "--input", (dir / "corpus.txt").string(), "--output", c.output});
    EXPECT_EQ(result.status, 1) << c.output;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "corpus.txt"), before);

  // fastText's own failures, in French: too few rows to quantize the model.
  std::ofstream(dir / "petit.txt") << "__label__neutre bonjour\n__label__menace je vais te tuer\n";
  // A single bucket on a two-line corpus makes fastText fail, and its error must come out in
  // French.
  const auto small = iridanectl({"train-model", "--input", (dir / "petit.txt").string(), "--output",
                                 (dir / "m.ftz").string(), "--buckets", "1"});
  EXPECT_EQ(small.status, 1);
  EXPECT_NE(small.errors.find("l'entraînement a échoué : trop peu de mots pour quantifier le modèle"),
            std::string::npos)
      << small.errors;
  // Failed training leaves no model file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "m.ftz"));
}

TEST(IridanectlTest, TrainModelLeavesNoCopyOfTheCorpusWhenInterrupted) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "tmp");
  // 6000 lines and 100000 epochs keep training running long enough to be interrupted.
  writeCorpus(dir / "corpus.txt", 3000);
  // TMPDIR points to a directory the test owns, so the copy of the corpus can be watched there.
  testing::Subprocess training({IRIDANECTL_EXECUTABLE, "train-model", "--input", (dir / "corpus.txt").string(),
                                "--output", (dir / "m.ftz").string(), "--epochs", "100000"},
                               {{"TMPDIR", (dir / "tmp").string()}});
  // Interrupted while it trains: once it holds the corpus's copy open.
  const auto fds = std::filesystem::path("/proc") / std::to_string(training.pid()) / "fd";
  bool holding = false;
  // Polls every 10 ms, up to 6000 times, about one minute.
  for (int attempt = 0; attempt < 6000 && !holding; ++attempt) {
    std::error_code error;
    // The error_code overloads keep an exited process or an unreadable link from throwing; a
    // failed read_symlink gives an empty path, which matches nothing.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      const auto target = std::filesystem::read_symlink(entry.path(), error).string();
      // A deleted file's link target still starts with the directory it was in, so a copy that is
      // open but unnamed is still recognised.
      holding = holding || target.starts_with((dir / "tmp").string());
    }
    if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(holding);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the copy has no name while it is used";
  ::kill(training.pid(), SIGINT);
  training.wait();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  // Only the corpus and the tmp directory may remain: no model and no partial output.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path().filename() == "corpus.txt" || entry.path().filename() == "tmp") << entry.path();
  }
}

TEST(IridanectlTest, WithoutASecretServiceResearchAndBlueskySaySo) {
  // A session bus that does not exist: no secret service can answer.
  const std::map<std::string, std::string> noBus = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
  // Like iridanectl(), but every run gets the unreachable session bus in its environment.
  const auto run = [&](std::vector<std::string> arguments, std::string_view input = {}) {
    arguments.insert(arguments.begin(), IRIDANECTL_EXECUTABLE);
    return testing::run(arguments, input, noBus);
  };
  // Research needs the secret service and stops with 1, saying none is reachable.
  const auto research = run({"research", "verify", "Jean Exemple", "--endpoint", "http://127.0.0.1:9"});
  EXPECT_EQ(research.status, 1);
  EXPECT_NE(research.errors.find("aucun service de secrets n'est joignable"), std::string::npos) << research.errors;

  // Refused before the password is read or sent: port 9 would give a transport error.
  const auto login = run({"bluesky", "login", "--identifier", "alice.test", "--service", "http://127.0.0.1:9"},
                         "mot-de-passe\n");
  EXPECT_EQ(login.status, 1);
  EXPECT_NE(login.errors.find("la session ne pourrait pas être gardée"), std::string::npos) << login.errors;

  // Logout cannot delete a session without the service: it exits with 1 and prints nothing on
  // standard output.
  const auto logout = run({"bluesky", "logout"});
  EXPECT_EQ(logout.status, 1);
  EXPECT_NE(logout.errors.find("impossible de supprimer la session"), std::string::npos) << logout.errors;
  EXPECT_EQ(logout.output, "");

  // An empty or all-space identifier gives status 2, not the 1 of the missing secret service, so
  // the identifier is checked first.
  for (const std::string identifier : {"", "  "}) {
    const auto blank = run({"bluesky", "login", "--identifier", identifier}, "mot-de-passe\n");
    EXPECT_EQ(blank.status, 2);
    EXPECT_NE(blank.errors.find("l'identifiant est vide"), std::string::npos) << blank.errors;
  }
}

}  // namespace
}  // namespace iridane
