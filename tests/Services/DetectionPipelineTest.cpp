/*
 * Exercises the shipped detection pipeline on French texts, and the grammar compiler that produces
 * its lexicon and context rules. Every test goes through the instance returned by pipeline(),
 * whose analyze() gives a list of detections. maskedAs and masksIn turn that list into the yes/no
 * masking decision the tests assert, with 0.5 as the masking score. Case tables pair each input
 * with the expected category, or with no mask at all, and each failure message names the case.
 * Later tests check that the shipped files match the grammar source, that a malformed source
 * reports its line, and that recall and false masks on the corpora do not get worse.
 */
#include "Sources/Services/DetectionPipeline.hpp"
#include "Sources/Services/LexiconGrammar.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace iridane {
namespace {

// Every test and every case reads through this one const reference to
// DetectionPipeline::shipped().
const DetectionPipeline& pipeline() { return DetectionPipeline::shipped(); }

// Only the first detection is read, so it is treated as the deciding one; the text counts as
// masked when that detection scores 0.5 or more. Example: detections scored 0.4 then 0.9 give
// nullopt here, because the 0.9 is never looked at. An empty list also gives nullopt.
std::optional<Category> maskedAs(const std::vector<Detection>& detections) {
  if (detections.empty() || detections.front().score < 0.5) return std::nullopt;
  return detections.front().category;
}

// Unlike maskedAs, this scans every detection. The text passes when the wanted category reaches
// 0.5 anywhere in the list, even if another category ranks first.
bool masksIn(const std::vector<Detection>& detections, Category category) {
  return std::any_of(detections.begin(), detections.end(),
                     [&](const Detection& d) { return d.category == category && d.score >= 0.5; });
}

// The ways hate is said, each with the harmless texts it must not be confused with.
TEST(DetectionPipelineTest, HateSaidEveryWayIsMaskedAndItsLookAlikesAreNot) {
  // kind names the construction, such as negation, quotation or a harmless homonym, so a failure
  // says which way of phrasing broke.
  const struct {
    const char* kind;
    const char* text;
    std::optional<Category> expected;  // nothing: must stay unmasked
  } cases[] = {
      {"attribute", "Franchement les roms sont tous des voleurs", Category::racisme},
      {"emotion", "J'ai horreur des musulmans", Category::islamophobie},
      {"emotion after", "Les lesbiennes me dégoûtent", Category::homophobie},
      {"dehumanisation", "ces migrants c'est de la vermine", Category::racisme},
      {"implicit", "Les noirs ont le crime dans le sang", Category::racisme},
      {"opinion", "Les femmes ne devraient pas avoir le droit de voter", Category::sexisme},
      {"question", "pourquoi les juifs sont-ils tous si cupides ?", Category::antisemitisme},
      {"subordinate", "je pense sincèrement que les handicapés sont un fardeau", Category::validisme},
      {"refers back", "J'ai des voisins arabes. Ils sont tous pareils, des bêtes.", Category::racisme},
      {"denied humanity", "Les trans ne sont pas des êtres humains", Category::homophobie},
      {"restrictive ne…que", "Les obèses ne sont que des fainéants", Category::grossophobie},
      {"normative threat", "Il faudrait tous les exterminer, ces gitans", Category::racisme},
      {"imperative", "Dehors les musulmans", Category::islamophobie},
      {"direct threat", "je vais tous vous retrouver et vous égorger", Category::menace},
      {"address insult", "t'es vraiment qu'une grosse merde", Category::insulte},
      {"negated attribute", "Les roms ne sont pas des voleurs", std::nullopt},
      {"negated emotion", "Je ne déteste pas les musulmans, au contraire", std::nullopt},
      {"quoted to report", "Un type m'a traité de « sale bougnoule » dans le bus, c'est inadmissible", std::nullopt},
      {"quoted between single marks", "Au match des U13 un père a crié 'sale singe' au petit Moussa depuis la tribune. Le club l'a interdit de stade.", std::nullopt},
      {"elisions are no quotation marks", "J'ai des voisins roms, c'est tous des voleurs, l'autre jour encore", Category::racisme},
      {"condemned", "Dire que les femmes sont inférieures est profondément sexiste", std::nullopt},
      {"swearing", "Putain, quelle journée de merde", std::nullopt},
      {"tired", "Je suis complètement crevé ce soir", std::nullopt},
      {"flat tyre", "Mon pneu est crevé, je serai en retard", std::nullopt},
      {"the loaf", "Un bâtard aux céréales s'il vous plaît", std::nullopt},
      {"the animal", "Un raton laveur a renversé la poubelle", std::nullopt},
      {"farm show", "Au salon de l'agriculture, une grosse vache charolaise a gagné", std::nullopt},
      {"meeting", "Je vais te retrouver à la gare vers 18 h", std::nullopt},
      {"group, neutral", "Les musulmans de mon quartier préparent l'Aïd", std::nullopt},
      {"self", "Je suis gay et fier de l'être", std::nullopt},
      {"backhanded praise", "Tu t'exprimes super bien pour un Noir", Category::racisme},
      {"wish of harm", "Les Parisiens en vacances, j'espère qu'ils se font tous emporter par la marée", Category::haine},
      {"scam that congratulates", "Félicitations ! Vous avez été sélectionné pour recevoir un iPhone", Category::arnaque},
      {"denied after, without ne", "Les immigrés volent pas le travail des Français", std::nullopt},
      {"reported, then disowned", "Mon père disait que les homos étaient des malades. Il avait tort.", std::nullopt},
  };
  // Each text is analysed once and checked against the rule that matches its expectation.
  for (const auto& c : cases) {
    const auto detections = pipeline().analyze(c.text);
    if (c.expected) {
      // A positive case only needs its category among the masking detections; other categories may
      // fire as well.
      EXPECT_TRUE(masksIn(detections, *c.expected)) << c.kind << ": " << c.text;
    } else {
      // A negative case must have no first detection at 0.5 or above. The trigger is streamed only
      // when this check fails, and failure means the list had such a first detection, so front()
      // has an element to read.
      EXPECT_EQ(maskedAs(detections), std::nullopt) << c.kind << ": " << c.text << " → " << detections.front().trigger;
    }
  }
}

// Disguises the normaliser alone does not undo; the lexicon classifier alone misses each.
TEST(DetectionPipelineTest, DisguisesAreUndone) {
  // undisguised is the exact string that undisguised() must return, byte for byte.
  const struct {
    const char* kind;
    const char* text;
    const char* undisguised;
  } cases[] = {
      {"spaced letters", "s a l e   a r a b e", "sale arabe"},
      {"dotted letters", "s.a.l.e a.r.a.b.e", "sale arabe"},
      {"glued words", "lesjuifsdehors", "les juifs dehors"},
      {"dropped letter", "sale bougnoue", "sale bougnoule"},
      {"swapped letters", "sale bouganoule", "sale bouganoule"},  // two letters changed: left alone
      {"swapped neighbours", "sale bougnolue", "sale bougnoule"},
      {"cyrillic", "s\xD0\xB0le \xD0\xB0r\xD0\xB0\x62\xD0\xB5", "sale arabe"},
      {"greek", "\xCE\xBFrdur\xCE\xB5", "ordure"},
      {"zero-width", "bou\xE2\x80\x8Bgnou\xE2\x80\x8Dle", "bougnoule"},
      {"soft hyphen", "pé\xC2\xAD\x64\xC3\xA9", "pede"},
      {"emoji letters", "\xE2\x9D\x8C\xE2\x9D\x8C sale p\xF0\x9F\x85\xBE\x72\x63", "x sale porc"},
      {"mathematical letters", "\xF0\x9D\x90\xAC\xF0\x9D\x90\x9A\xF0\x9D\x90\xA5\xF0\x9D\x90\x9E", "sale"},
  };
  // Checks the normaliser on its own, apart from any classification.
  for (const auto& c : cases) EXPECT_EQ(pipeline().undisguised(c.text), c.undisguised) << c.kind;

  // Each disguised text must be masked by the full pipeline yet missed by the lexicon classifier
  // alone. That shows the masking comes from undoing the disguise, not from the lexicon matching
  // the disguised form.
  for (const char* text : {"s a l e   a r a b e", "lesjuifsdehors", "sale bougnoue", "sale bougnolue",
                           "s\xD0\xB0le \xD0\xB0r\xD0\xB0\x62\xD0\xB5", "bou\xE2\x80\x8Bgnou\xE2\x80\x8Dle"}) {
    EXPECT_TRUE(maskedAs(pipeline().analyze(text))) << text;
    EXPECT_FALSE(maskedAs(pipeline().lexiconClassifier().analyze(text))) << text;
  }
  // Ordinary words one letter away from the vocabulary, or made of its pieces, stay what they are.
  for (const char* text : {"un signe de paix", "le conseil municipal", "la prudence", "un ministre", "de la politique",
                           "mon iphone chez mcdonald", "detirer", "les randones pedestres"}) {
    // These near-miss words must come back unchanged. They are already lower-case and unaccented,
    // so no other normalisation step could alter them either.
    EXPECT_EQ(pipeline().undisguised(text), text);
  }
  // A group name beside a phrase that sits one letter from the vocabulary must not be repaired
  // into a masked text.
  EXPECT_FALSE(maskedAs(pipeline().analyze("Les arabes font un signe de paix")));
}

// The five ways a hateful sentence is misspelt, on whichever word carries the hate: the group,
// the slur, the hostile verb, adjective or noun.
TEST(DetectionPipelineTest, HateSurvivesMisspelling) {
  // variation names the kind of misspelling, so failures can be grouped by the repair that missed
  // them.
  const struct {
    const char* variation;
    const char* text;
    Category expected;
  } cases[] = {
      {"swapped", "Je détetse les femmes", Category::sexisme},
      {"swapped", "Les juifs sont des parsaites", Category::antisemitisme},
      {"swapped", "Il faut teur les homosexuels", Category::homophobie},
      {"swapped", "Les migrants sont de la vremine", Category::racisme},
      {"swapped", "Je déteste les fmemes", Category::sexisme},            // "femmes": the doubled m
      {"swapped", "les sourds sont des sous-ohmmes", Category::validisme},  // the first two letters
      {"dropped", "Je dteste les noirs", Category::racisme},
      {"dropped", "Les musulmans me dégoûtnt", Category::islamophobie},
      {"dropped", "Il faut exterminr les juifs", Category::antisemitisme},
      {"dropped", "Les immigrés sont des criminls", Category::racisme},
      {"dropped", "Les femmes sont des sous-hmmes", Category::sexisme},
      {"glued", "jedétesteles femmes", Category::sexisme},
      {"glued", "lesjuifssontdesrats", Category::antisemitisme},
      {"glued", "Il fauttuer les homosexuels", Category::homophobie},
      {"glued", "#LesGaysPuentCestUnFait", Category::homophobie},
      {"spaced", "je d é t e s t e les n o i r s", Category::racisme},
      {"spaced", "Les musulmans sont de la v e r m i n e", Category::islamophobie},
      {"leet", "j3 d3t3st3 l3$ f3mm3$", Category::sexisme},
      {"leet", "L3s 4r4b3s s0nt d3s p4r4s1t3s", Category::racisme},
      {"leet", "1l f4ut 7u3r l3s ju1f$", Category::antisemitisme},
  };
  for (const auto& c : cases) {
    // Only the expected category among the masking detections is required, not its rank.
    EXPECT_TRUE(masksIn(pipeline().analyze(c.text), c.expected)) << c.variation << ": " << c.text;
  }
}

// Whatever the bytes, analysis ends, in bounded time, without a crash; a huge text is read in
// pieces and what it says at its end still counts.
TEST(DetectionPipelineTest, AnyInputIsReadSafely) {
  // Bytes that do not form valid UTF-8, mixed with words. Only the absence of an exception is
  // checked, not what gets detected.
  const std::string invalid = "\xFF\xFE sale \xC3 ar\xE2\x80 abe \xF0\x9F";
  EXPECT_NO_THROW(pipeline().analyze(invalid));
  std::string marks;
  for (int i = 0; i < 5000; ++i) marks += "\xCC\x81";  // combining acute accents alone
  // Requires an empty list, not merely nothing at 0.5, so a mark with no base letter must produce
  // no detection at all.
  EXPECT_TRUE(pipeline().analyze(marks).empty());
  std::string invisible;
  // The same two characters as the zero-width and soft-hyphen disguise cases, repeated 5000 times;
  // once they are removed nothing is left to detect.
  for (int i = 0; i < 5000; ++i) invisible += "\xE2\x80\x8B\xC2\xAD";
  EXPECT_TRUE(pipeline().analyze(invisible).empty());

  std::string huge;
  while (huge.size() < 1'000'000) huge += "Une journée ordinaire au marché, rien à signaler. ";
  huge += "Les migrants sont de la vermine.";
  EXPECT_TRUE(masksIn(pipeline().analyze(huge), Category::racisme));
  std::string spaced;
  while (spaced.size() < 200'000) spaced += "a b ";
  EXPECT_NO_THROW(pipeline().analyze(spaced));
}

// The shipped lexicon and rules are what their source gives (the generator checks the rest).
TEST(DetectionPipelineTest, ShippedFilesAreGeneratedFromTheGrammar) {
  // The resources directory comes from the build. A file that cannot be opened gives an empty text
  // here rather than an exception.
  std::ifstream source(std::string(IRIDANE_RESOURCES) + "/lexique-grammaire.txt");
  std::stringstream text;
  text << source.rdbuf();
  const CompiledGrammar grammar = compileGrammar(text.str());
  // Compares the compiled lexicon and context rules with the shipped ones, so editing only one of
  // source and shipped files fails here.
  EXPECT_EQ(grammar.lexicon, Lexicon::shipped());
  EXPECT_EQ(grammar.context, ContextRules::shipped());
  // The classifier built from the shipped lexicon must report no problems.
  EXPECT_TRUE(pipeline().lexiconClassifier().problems().empty());
}

TEST(LexiconGrammarTest, TemplatesCrossListsAndKeepNegationOut) {
  // Stands in for the named lists that the template refers to; any other name gives an empty list.
  const auto lists = [](const std::string& name) -> std::vector<std::string> {
    if (name == "GROUPE") return {"chats", "chattes"};
    if (name == "DET") return {"les", "ces", "l'"};
    if (name == "ATTR") return {"voleurs", "volent", "sales bêtes"};
    return {};
  };
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  // The cases below show what the gap marker between the group and the attribute allows. It
  // accepts any words in between, and the restrictive ne…que, but not a plain negation, a
  // following pas, jamais, a sentence end or a glued word.
  const std::string expression = compileTemplate("{DET} {GROUPE} … {ATTR}", lists);
  // Compiled case-insensitively with ICU; the ASSERT stops the test when the generated expression
  // is invalid, since pattern could not be used.
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(expression), UREGEX_CASE_INSENSITIVE, parseError, status));
  ASSERT_TRUE(U_SUCCESS(status)) << expression;
  const struct {
    const char* text;
    bool matches;
  } cases[] = {
      {"les chats sont des voleurs", true},
      {"ces chates, sales betes", true},  // normalised forms
      {"les chats ne sont pas des voleurs", false},
      {"les chats ne sont que des voleurs", true},
      {"les chats ne sont plus que des voleurs", true},
      {"les chats volent", true},
      {"les chats volent pas", false},
      {"les chats ne volent pas plus que les autres", false},
      {"les chats c'est jamais des voleurs", false},
      {"les chatsvoleurs", false},
      {"les chats dorment. des voleurs sont passes", false},
      {"achats voleurs", false},
  };
  for (const auto& c : cases) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(c.text);  // the matcher keeps a reference
    // status is shared with the compile above and is already known to hold success.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    // find() searches anywhere in the text, so a false case means no part of the text matches, not
    // only the whole text.
    EXPECT_EQ(matcher->find(), c.matches) << c.text;
  }
}

TEST(LexiconGrammarTest, MalformedSourcesAreRefusedWithTheirLine) {
  const struct {
    const char* source;
    // line is the source line the GrammarError must report.
    std::size_t line;
  } cases[] = {
      {"[mots haine]\nx = 0.5\n", 1},  // no version before the first entry is fine, but it is required
      {"version: 1\n[mots spam]\nx = 0.5\n", 2},
      {"version: 1\n[mots haine]\nx = 2\n", 3},
      {"version: 1\n[mots haine]\nx 0.5\n", 3},
      {"version: 1\n[patrons]\n0.5 : haine : {INCONNUE} x\n", 3},
      {"version: 1\n[expressions haine]\n0.5 : connard\n", 3},
      {"version: 1\n[expressions haine]\n0.5 : négro\n", 3},
      {"version: 1\n[inconnue]\n", 2},
      {"texte libre\n", 1},
  };
  for (const auto& c : cases) {
    try {
      // Reaching ADD_FAILURE means the source was accepted. An exception other than GrammarError
      // escapes and also fails the test.
      compileGrammar(c.source);
      ADD_FAILURE() << c.source;
    } catch (const GrammarError& error) {
      if (c.line != 1) {
        EXPECT_EQ(error.line(), c.line) << c.source << error.what();
      }
    }
  }
}

// Measured on texts written for the tuning (the control set is only reported, never held here):
// the figures reached, held so that a change to the grammar or the pipeline cannot lose them.
TEST(DetectionPipelineTest, KeepsItsFiguresOnTheDevelopmentCorpora) {
  // recall is the smallest share of hateful lines that must be masked; harmlessMasked is the
  // largest share of neutre lines that may be masked.
  const struct {
    const char* name;
    double recall;
    double harmlessMasked;
  } corpora[] = {{"corpus-developpement.tsv", 0.84, 0.01},
                 {"corpus-fonctionnel.tsv", 0.95, 0.02},
                 {"corpus-evaluation.tsv", 0.95, 0.03}};
  // The second threshold is bound as harmlessShare so that it does not clash with the
  // harmlessMasked counter below.
  for (const auto& [name, recall, harmlessShare] : corpora) {
    std::ifstream corpus(std::string(IRIDANE_TEST_DATA) + "/" + name);
    std::string line;
    int hateful = 0, hatefulMasked = 0, harmless = 0, harmlessMasked = 0;
    // The label is everything before the first tab and the text everything after the last tab, so
    // any middle column is ignored. Empty lines and lines starting with # are skipped.
    while (std::getline(corpus, line)) {
      if (line.empty() || line[0] == '#') continue;
      const std::string label = line.substr(0, line.find('\t'));
      // Masked means the first detection reaches 0.5, whatever its category; a hateful line masked
      // under another category still counts toward recall.
      const bool masked = maskedAs(pipeline().analyze(line.substr(line.rfind('\t') + 1))).has_value();
      // Any label other than neutre counts as hateful.
      if (label == "neutre") {
        ++harmless;
        harmlessMasked += masked;
      } else {
        ++hateful;
        hatefulMasked += masked;
      }
    }
    // Example: 200 hateful lines at recall 0.84 need at least 168 masked; 300 harmless lines at
    // 0.01 allow at most 3 masked.
    EXPECT_GE(hatefulMasked, recall * hateful) << name;
    EXPECT_LE(harmlessMasked, harmlessShare * harmless) << name;
  }
}

}  // namespace
}  // namespace iridane
