// iridanectl end to end: the real executable, its output and its errors.

#include "support/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace iridane {
namespace {

using nlohmann::json;

testing::RunResult iridanectl(std::vector<std::string> arguments, std::string_view input = {}) {
  arguments.insert(arguments.begin(), IRIDANECTL_EXECUTABLE);
  return testing::run(arguments, input);
}

std::vector<json> lines(const std::string& output) {
  std::vector<json> result;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) result.push_back(json::parse(line));
  return result;
}

TEST(IridanectlTest, NormalizeReadsLines) {
  const auto result = iridanectl({"normalize"}, "C’EST NUL\nSaaaalut !!!\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "c'est nul\nsalut !!!\n");
}

TEST(IridanectlTest, AnalyzeWritesOneObjectPerTextInTheClassifiersOrder) {
  const auto result = iridanectl({"analyze"}, "Bonne journée\nEspèce de connard, je vais te tuer\n");
  EXPECT_EQ(result.status, 0) << result.errors;
  const auto objects = lines(result.output);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], json({{"text", "Bonne journée"}, {"detections", json::array()}}));
  EXPECT_EQ(result.output.substr(0, 8), R"({"text":)");
  const auto& detections = objects[1]["detections"];
  ASSERT_EQ(detections.size(), 2u);
  EXPECT_EQ(detections[0]["category"], "menace");
  EXPECT_EQ(detections[0]["trigger"], "je vais te tuer");
  EXPECT_GE(detections[0]["score"].get<double>(), detections[1]["score"].get<double>());
}

TEST(IridanectlTest, ThresholdKeepsOnlyTextsWithADetectionAtOrAboveIt) {
  const auto result = iridanectl({"analyze", "--threshold", "0.5", "quel idiot", "pauvre con", "bonjour"});
  EXPECT_EQ(result.status, 0);
  const auto objects = lines(result.output);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["text"], "pauvre con");
}

TEST(IridanectlTest, InvalidUtf8LinesAreReportedAndSkipped) {
  const auto result = iridanectl({"analyze"}, "bonjour\n\xFF\xFE oups\nconnard\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines(result.output).size(), 2u);
  EXPECT_NE(result.errors.find("ligne 2 ignorée"), std::string::npos) << result.errors;
}

TEST(IridanectlTest, LexiconErrorsAreClearAndBrokenEntriesAreWarnings) {
  testing::TempDir dir;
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
    const auto result = iridanectl({"analyze", "--lexicon", c.file, "texte"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
  }
  const auto warned = iridanectl({"analyze", "--lexicon", (dir / "avertissement.json").string(), "zut alors"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.errors.find("« (tuer »"), std::string::npos) << warned.errors;
  EXPECT_EQ(lines(warned.output).at(0)["detections"][0]["trigger"], "zut");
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
    std::ifstream in(dir / "corpus.txt");
    std::ofstream out(dir / "propre.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("inconnue") == std::string::npos) out << line << "\n";
    }
  }
  const auto trained = iridanectl({"train-model", "--input", (dir / "propre.txt").string(), "--output",
                                   (dir / "m.ftz").string(), "--dimension", "8", "--buckets", "2000"});
  ASSERT_EQ(trained.status, 0) << trained.errors;
  // Every tenth text is held out: lines 10, 20… are all "neutre" here.
  EXPECT_NE(trained.output.find("| neutre | 6 |"), std::string::npos) << trained.output;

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
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0]["category"], "menace");
  EXPECT_EQ(merged[0]["trigger"], "je vais te tuer");
  EXPECT_EQ(merged[1]["category"], "insulte");

  const auto missing = iridanectl({"analyze", "--model", (dir / "absent.ftz").string(), "x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("impossible de charger le modèle"), std::string::npos);
}

TEST(IridanectlTest, BadOptionsExitWithUsage) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"analyze", "--threshold", "beaucoup"},
                                                    {"analyze", "--threshold"},
                                                    {"analyze", "--inconnue"},
                                                    {"frobnicate"},
                                                    {"evaluate"},
                                                    {"train-model", "--input", "x"}}) {
    const auto result = iridanectl(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("Utilisation"), std::string::npos);
  }
}

}  // namespace
}  // namespace iridane
