#include "LexiconGrammar.hpp"

#include "TextNormalizer.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace iridane {

namespace {

// Word edges: no letter or digit on the outer side, and no hyphen before ("sous-hommes").
// Word boundaries are ICU's \w, a set built into ICU: a set of letters written out, such as
// [\p{L}\p{N}], is built again and kept by every expression (thousands of them: tens of
// megabytes and a second of compiling). On normalised text the two differ only on "_", marks and
// zero-width joiners.
constexpr std::string_view kBefore = "(?<!\\w)(?<!-)";
constexpr std::string_view kAfter = "(?!\\w)";
// Characters that may stand between tokens are written as alternatives ("(?:\s|,|;|:)") rather
// than as classes ("[\s,;:]"): ICU builds and keeps a set, about 2 KB, for every class of every
// expression, four thousand of them over the shipped lexicon; the two match the same texts.
// Between two tokens: spaces or light punctuation, or nothing after an elided article (l', d').
constexpr std::string_view kSeparator = "(?:(?:\\s|,|;|:)+|(?<='))";
// A negation that turns a hostile predicate around ("ne sont pas", "jamais"), but not the
// restrictive "ne … que" ("ne sont que des …"), which keeps it, unless a "pas" or a "jamais"
// comes before the "que" ("ne volent pas plus que les autres").
constexpr std::string_view kNegation =
    "(?:(?<!\\w)(?:ne(?!\\w)|n')"
    "(?!(?:(?!(?<!\\w)(?:pas|jamais|rien|aucune?)(?!\\w))(?!\\.|!|\\?|\\n)(?:\\S|\\s)){0,30}(?<!\\w)qu(?:e|'))"
    "|(?<!\\w)(?:pas|jamais|aucune?|nullement)(?!\\w))";
// A predicate said under a negation that comes right before it ("je ne déteste pas").
constexpr std::string_view kNotNegated = "(?<!(?<!\\w)ne\\s)(?<!(?<!\\w)n')(?<!(?<!\\w)pas\\s)";
// A predicate denied right after it, as people write without "ne" ("les … volent pas").
constexpr std::string_view kNotDeniedAfter = "(?!\\s+(?:pas|jamais|point|nullement)(?!\\w))";

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    std::string part = trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return parts;
}

std::string normalizedPhrase(std::string_view phrase) { return trim(TextNormalizer::normalize(phrase)); }

// A normalised phrase as an expression: letters and digits as they are, spaces as runs of
// white space, everything else escaped.
std::string phraseExpression(const std::string& phrase) {
  const auto text = icu::UnicodeString::fromUTF8(phrase);
  icu::UnicodeString expression;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (c == u' ') {
      expression.append(UNICODE_STRING_SIMPLE("\\s+"));
      continue;
    }
    if (!u_isalnum(c)) expression.append(u'\\');
    expression.append(c);
  }
  std::string result;
  expression.toUTF8String(result);
  return result;
}

// A raw expression that could never match normalised text: normalisation collapses doubled
// letters and removes accents and capitals.
std::string rawProblem(std::string_view expression) {
  for (std::size_t i = 0; i + 1 < expression.size(); ++i) {
    const char c = expression[i];
    if (c >= 'a' && c <= 'z' && expression[i + 1] == c && (i == 0 || expression[i - 1] != '\\')) {
      return "lettre doublée « " + std::string(expression.substr(i, 2)) + " » : le texte normalisé n'en a jamais";
    }
  }
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(expression.data(), static_cast<int32_t>(expression.size())));
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xC0 && c <= 0x24F) return "lettre accentuée : le texte normalisé n'en a jamais";
  }
  return {};
}

// Items of a list as one group: a raw fragment as written, a phrase normalised; phrases that
// end in an apostrophe (l', d', qu') take no word edge after them.
std::string alternation(const std::vector<std::string>& items) {
  std::vector<std::string> whole;
  std::vector<std::string> elided;
  std::set<std::string> seen;
  for (const auto& item : items) {
    std::string expression;
    bool open = false;
    if (item.starts_with("re:")) {
      if (const auto problem = rawProblem(item.substr(3)); !problem.empty()) throw std::invalid_argument(problem);
      expression = item.substr(3);
    } else {
      const std::string phrase = normalizedPhrase(item);
      if (phrase.empty()) continue;
      open = phrase.back() == '\'';
      expression = phraseExpression(phrase);
    }
    if (!seen.insert(expression).second) continue;
    (open ? elided : whole).push_back(expression);
  }
  // Longer alternatives first, so that the longest form is the one matched.
  const auto byLength = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  };
  std::sort(whole.begin(), whole.end(), byLength);
  std::sort(elided.begin(), elided.end(), byLength);
  std::string result = "(?:";
  if (!whole.empty()) {
    result += "(?:";
    for (std::size_t i = 0; i < whole.size(); ++i) result += (i ? "|" : "") + whole[i];
    result += ")";
    result += kAfter;
  }
  if (!elided.empty()) {
    if (!whole.empty()) result += "|";
    for (std::size_t i = 0; i < elided.size(); ++i) result += (i ? "|" : "") + elided[i];
  }
  result += ")";
  return result;
}

struct Token {
  std::string expression;
  bool optional = false;
  bool gap = false;
};

}  // namespace

GrammarError::GrammarError(std::size_t line, const std::string& message)
    : std::runtime_error("ligne " + std::to_string(line) + " : " + message), line_(line) {}

std::string compileTemplate(std::string_view text,
                            const std::function<std::vector<std::string>(const std::string&)>& lists) {
  std::vector<Token> tokens;
  for (const auto& word : split(text, " ")) {
    Token token;
    if (word == "…") {
      token.gap = true;
      // Up to eight words of the same clause, none of them a negation; a question mark does not
      // end the clause ("Les … ? Des parasites."). Read word by word, with each word taken whole,
      // the search tries the next token only where a word ends.
      token.expression = "(?:(?!" + std::string(kNegation) + ")(?:(?!\\.|!|')\\S)++(?:\\s|,|;|:|'|\\?|=)++){0,8}?";
    } else if (word == "~") {
      token.gap = true;
      // Up to eighteen words, across sentences: a group named, then what is said of it.
      token.expression = "(?:(?:(?!')\\S)++(?:\\t| |,|;|:|'|\\.|!|\\?)++){0,18}?";
    } else if (word.starts_with("re:")) {
      if (const auto problem = rawProblem(word.substr(3)); !problem.empty()) throw std::invalid_argument(problem);
      token.expression = "(?:" + word.substr(3) + ")";
    } else if (word.front() == '{' && word.back() == '}') {
      std::string name = word.substr(1, word.size() - 2);
      if (name.ends_with("?")) {
        token.optional = true;
        name.pop_back();
      }
      const auto items = lists(name);
      if (items.empty()) throw std::invalid_argument("liste inconnue ou vide : {" + name + "}");
      token.expression = alternation(items);
    } else {
      std::string literal = word;
      if (literal.size() > 1 && literal.back() == '?') {
        token.optional = true;
        literal.pop_back();
      }
      std::vector<std::string> forms;
      for (auto& form : split(literal, "/")) {
        std::replace(form.begin(), form.end(), '_', ' ');  // "mort_aux" is one phrase
        forms.push_back(form);
      }
      token.expression = alternation(forms);
    }
    tokens.push_back(std::move(token));
  }
  if (tokens.empty()) throw std::invalid_argument("modèle vide");
  if (tokens.back().optional || tokens.back().gap) throw std::invalid_argument("un modèle finit par un élément obligatoire");

  // Normalised text is lower case: no case folding, whose closure over \p{L} costs
  // milliseconds to compile for each expression.
  std::string expression("(?-i)");
  expression += kBefore;
  expression += kNotNegated;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& token = tokens[i];
    const bool last = i + 1 == tokens.size();
    if (token.gap) {
      expression += token.expression;  // a gap brings its own trailing separator
    } else if (token.optional) {
      expression += "(?:" + token.expression + std::string(kSeparator) + ")?";
    } else {
      expression += token.expression;
      if (!last && !tokens[i + 1].gap) expression += kSeparator;
      if (!last && tokens[i + 1].gap) expression += "(?:\\s|,|;|:)*";
    }
  }
  if (tokens.size() >= 2 && tokens[tokens.size() - 2].gap) expression += kNotDeniedAfter;
  return expression;
}

CompiledGrammar compileGrammar(std::string_view source) {
  CompiledGrammar result;
  auto& lexicon = result.lexicon;
  auto& context = result.context;

  std::map<std::string, std::vector<std::string>> lists;
  std::map<Category, std::vector<std::string>> groups;
  struct Pattern {
    double weight;
    std::vector<std::string> targets;
    std::string text;
    std::size_t line;
  };
  std::vector<Pattern> patterns;
  struct Pending {
    std::string text;
    std::size_t line;
  };
  std::vector<Pending> counterSpeech, innocent;
  std::set<std::string> vocabulary, repairable;
  bool listRepairable = false;
  const auto addVocabulary = [&](const std::string& phrase, bool repair) {
    if (phrase.starts_with("re:")) return;
    const auto text = icu::UnicodeString::fromUTF8(normalizedPhrase(phrase));
    icu::UnicodeString word;
    const auto flush = [&] {
      if (word.length() >= 2) {
        std::string utf8;
        word.toUTF8String(utf8);
        vocabulary.insert(utf8);
        if (repair) repairable.insert(utf8);
      }
      word.remove();
    };
    for (int32_t i = 0; i < text.length();) {
      const UChar32 c = text.char32At(i);
      i += U16_LENGTH(c);
      if (u_isalpha(c)) {
        word.append(c);
      } else {
        flush();
      }
    }
    flush();
  };

  const auto category = [](const std::string& name, std::size_t line) {
    const auto found = categoryFromString(name);
    if (!found) throw GrammarError(line, "catégorie inconnue « " + name + " »");
    return *found;
  };
  const auto weight = [](const std::string& text, std::size_t line) {
    std::size_t used = 0;
    double value = 0;
    try {
      value = std::stod(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != text.size() || value < 0 || value > 1) throw GrammarError(line, "poids invalide « " + text + " »");
    return value;
  };

  std::string section, argument;
  std::size_t number = 0;
  std::istringstream input{std::string(source)};
  std::string raw;
  while (std::getline(input, raw)) {
    ++number;
    const std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') throw GrammarError(number, "section mal fermée");
      const auto words = split(line.substr(1, line.size() - 2), " ");
      section = words.empty() ? "" : words[0];
      argument = words.size() > 1 ? words[1] : "";
      listRepairable = words.size() > 2 && words[2] == "corrigible";
      static const std::set<std::string> known{"liste", "groupes", "mots", "expressions", "patrons", "attenuateurs",
                                               "contre-discours", "sens-innocents", "jamais-corriges", "exemples"};
      if (!known.contains(section)) throw GrammarError(number, "section inconnue « " + section + " »");
      if ((section == "liste" || section == "groupes" || section == "mots" || section == "expressions") &&
          argument.empty()) {
        throw GrammarError(number, "la section « " + section + " » attend un nom");
      }
      if (section == "groupes" || section == "mots" || section == "expressions") category(argument, number);
      continue;
    }
    if (section.empty()) {
      if (line.starts_with("version:")) {
        lexicon.version = trim(line.substr(8));
      } else if (line.starts_with("mise-a-jour:")) {
        lexicon.updatedAt = trim(line.substr(12));
      } else {
        throw GrammarError(number, "ligne hors section");
      }
      continue;
    }

    if (section == "liste" || section == "groupes") {
      auto& list = section == "liste" ? lists[argument] : groups[category(argument, number)];
      for (auto& item : split(line, " | ")) {
        addVocabulary(item, section == "groupes" || listRepairable);
        list.push_back(std::move(item));
      }
    } else if (section == "mots") {
      const auto at = line.rfind(" = ");
      if (at == std::string::npos) throw GrammarError(number, "« mot = poids » attendu");
      const std::string phrase = trim(line.substr(0, at));
      addVocabulary(phrase, true);
      lexicon.entries.push_back({phrase, category(argument, number), weight(trim(line.substr(at + 3)), number), std::nullopt});
    } else if (section == "expressions") {
      const auto at = line.find(" : ");
      if (at == std::string::npos) throw GrammarError(number, "« poids : expression » attendu");
      std::string expression = trim(line.substr(at + 3));
      if (const auto problem = rawProblem(expression); !problem.empty()) throw GrammarError(number, problem);
      if (!expression.starts_with("(?-i)")) expression.insert(0, "(?-i)");  // written in lower case, like the text
      lexicon.entries.push_back({std::move(expression), category(argument, number), weight(line.substr(0, at), number), true});
    } else if (section == "patrons") {
      const auto parts = split(line, " : ");
      if (parts.size() != 3) throw GrammarError(number, "« poids : cibles : modèle » attendu");
      patterns.push_back({weight(parts[0], number), split(parts[1], ","), parts[2], number});
    } else if (section == "attenuateurs") {
      lexicon.mitigators.push_back(line);
    } else if (section == "contre-discours") {
      counterSpeech.push_back({line, number});
    } else if (section == "sens-innocents") {
      innocent.push_back({line, number});
    } else if (section == "jamais-corriges") {
      for (const auto& word : split(line, " | ")) context.neverCorrect.push_back(normalizedPhrase(word));
    } else if (section == "exemples") {
      const auto at = line.find(" : ");
      if (at == std::string::npos) throw GrammarError(number, "« catégorie : texte » attendu");
      const std::string label = trim(line.substr(0, at));
      result.examples.push_back(
          {label == "neutre" ? std::nullopt : std::optional(category(label, number)), trim(line.substr(at + 3)), number});
    }
  }
  if (lexicon.version.empty()) throw GrammarError(number, "« version: » manquante");

  std::vector<std::string> everyGroup;
  for (const auto& [_, forms] : groups) everyGroup.insert(everyGroup.end(), forms.begin(), forms.end());
  const auto resolver = [&](const std::optional<Category>& target) {
    return [&, target](const std::string& name) -> std::vector<std::string> {
      if (name == "GROUPE") {
        // A category without groups of its own (menace) stands for every group.
        if (!target) return {};
        return groups.contains(*target) ? groups.at(*target) : everyGroup;
      }
      if (name == "TOUS_GROUPES") return everyGroup;
      const auto found = lists.find(name);
      return found == lists.end() ? std::vector<std::string>{} : found->second;
    };
  };
  const auto compile = [&](const std::string& text, std::size_t line, const std::optional<Category>& target) {
    try {
      return compileTemplate(text, resolver(target));
    } catch (const std::invalid_argument& error) {
      throw GrammarError(line, error.what());
    }
  };

  std::set<std::string> patternsSeen;
  for (const auto& entry : lexicon.entries) patternsSeen.insert(entry.pattern);
  for (const auto& pattern : patterns) {
    std::vector<Category> targets;
    for (const auto& target : pattern.targets) {
      if (target == "groupes") {
        for (const auto& [groupCategory, _] : groups) targets.push_back(groupCategory);
      } else {
        targets.push_back(category(target, pattern.line));
      }
    }
    for (const auto target : targets) {
      std::string expression = compile(pattern.text, pattern.line, target);
      if (!patternsSeen.insert(expression + std::string(toString(target))).second) continue;
      lexicon.entries.push_back({std::move(expression), target, pattern.weight, true});
    }
  }
  for (const auto& pending : counterSpeech) context.counterSpeech.push_back(compile(pending.text, pending.line, std::nullopt));
  for (const auto& pending : innocent) context.innocent.push_back(compile(pending.text, pending.line, std::nullopt));
  context.vocabulary.assign(vocabulary.begin(), vocabulary.end());
  context.repairable.assign(repairable.begin(), repairable.end());
  std::sort(context.neverCorrect.begin(), context.neverCorrect.end());
  return result;
}

}  // namespace iridane
