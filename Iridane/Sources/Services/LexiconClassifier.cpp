#include "LexiconClassifier.hpp"

#include "PatternFactoring.hpp"
#include "Platform/UnicodeText.hpp"
#include "TextNormalizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace iridane {

namespace {

using UnicodeText::fromUtf8;
std::string utf8(const icu::UnicodeString& text) { return UnicodeText::toUtf8(text); }

// The normalised form of a plain pattern, without the spaces normalisation keeps at its ends.
icu::UnicodeString normalizedPattern(const std::string& pattern) {
  icu::UnicodeString text = TextNormalizer::normalizeUnicode(fromUtf8(pattern));
  return text.trim();
}

// A plain pattern as an expression: every character that is not a letter or digit escaped,
// and no letter, digit or underscore on either side, so that a short word never matches
// inside a longer one.
icu::UnicodeString wholeWordExpression(const icu::UnicodeString& literal) {
  icu::UnicodeString expression(UNICODE_STRING_SIMPLE("(?<![\\p{L}\\p{N}_])"));
  for (int32_t i = 0; i < literal.length();) {
    const UChar32 c = literal.char32At(i);
    i += U16_LENGTH(c);
    if (!u_isalnum(c)) expression.append(u'\\');
    expression.append(c);
  }
  expression.append(UNICODE_STRING_SIMPLE("(?![\\p{L}\\p{N}_])"));
  return expression;
}

// Whether `range` starts and ends on code point boundaries of `text`.
bool onCodePointBoundaries(const icu::UnicodeString& text, int32_t start, int32_t end) {
  const auto boundary = [&](int32_t at) {
    return at <= 0 || at >= text.length() || !(U16_IS_TRAIL(text[at]) && U16_IS_LEAD(text[at - 1]));
  };
  return start >= 0 && end <= text.length() && start <= end && boundary(start) && boundary(end);
}

}  // namespace

namespace {
std::atomic<std::uint64_t> nextClassifierId{1};
}  // namespace

LexiconClassifier::LexiconClassifier(const Lexicon& lexicon) : version_(lexicon.version), id_(nextClassifierId++) {
  std::map<std::string, std::size_t> literalIndex;  // one automaton entry per distinct literal
  const auto indexOf = [&](const icu::UnicodeString& literal) {
    const std::string key = utf8(literal);
    auto found = literalIndex.find(key);
    if (found == literalIndex.end()) {
      found = literalIndex.emplace(key, literals_.add(literal)).first;
      literalEntries_.emplace_back();
    }
    return found->second;
  };
  // Marks `literal` as one of those of the entry's required set number `set` (a bit).
  const auto requireLiteral = [&](const icu::UnicodeString& literal, std::size_t entry, std::uint8_t set) {
    auto& entries = literalEntries_[indexOf(literal)];
    if (entries.empty() || entries.back().first != entry || entries.back().second != set) {
      entries.emplace_back(static_cast<std::uint32_t>(entry), set);
    }
  };

  for (std::size_t index = 0; index < lexicon.entries.size(); ++index) {
    const auto& entry = lexicon.entries[index];
    const bool isRegex = entry.regex.value_or(false);
    icu::UnicodeString expression;
    icu::UnicodeString literal;
    if (isRegex) {
      expression = fromUtf8(entry.pattern);
    } else {
      literal = normalizedPattern(entry.pattern);
      if (literal.isEmpty()) {
        emptyPatterns_.push_back({index, entry.pattern, "motif vide une fois normalisé"});
        continue;
      }
      expression = wholeWordExpression(literal);
    }

    const std::size_t compiledIndex = compiled_.size();
    compiled_.emplace_back(entry, index, isRegex);
    leadingLiterals_.emplace_back();
    if (isRegex) {
      if (auto leading = leadingLiterals(expression)) {
        auto& indices = leadingLiterals_.back();
        for (const auto& literal : *leading) indices.push_back(static_cast<std::uint32_t>(indexOf(literal)));
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        indices.shrink_to_fit();
      }
    }
    if (!isRegex) {
      requireLiteral(literal, compiledIndex, 1);
      requiredSets_.push_back(1);
    } else if (auto sets = requiredLiteralSets(expression); !sets.empty()) {
      std::uint8_t all = 0;
      for (std::size_t set = 0; set < sets.size(); ++set) {
        const auto bit = static_cast<std::uint8_t>(1u << set);
        all |= bit;
        for (const auto& text : sets[set]) requireLiteral(text, compiledIndex, bit);
      }
      requiredSets_.push_back(all);
    } else {
      alwaysRun_.push_back(compiledIndex);
      requiredSets_.push_back(0);
    }
  }
  literals_.build();
  // Built once and kept for the classifier's life: no room to spare.
  for (auto& entries : literalEntries_) entries.shrink_to_fit();

  for (const auto& mitigator : lexicon.mitigators) {
    // Used as written: spaces around a mitigator (" cite ") say that it is a whole word.
    icu::UnicodeString normalized = TextNormalizer::normalizeUnicode(fromUtf8(mitigator));
    if (!icu::UnicodeString(normalized).trim().isEmpty()) mitigators_.push_back(std::move(normalized));
  }
  for (const auto& mitigator : mitigators_) mitigatorSet_.add(mitigator);
  mitigatorSet_.build();
}

LexiconClassifier::~LexiconClassifier() = default;

const icu::RegexPattern* LexiconClassifier::pattern(const Compiled& compiled) const {
  std::call_once(compiled.compiled, [&] {
    // Expressions that turn case folding off can have their word lists read as prefix trees;
    // the prefilter reads the expression as written.
    // The expression is made again from the entry rather than kept from the start: thousands of
    // them in UTF-16 would weigh megabytes while most wait to be used.
    const icu::UnicodeString expression =
        compiled.isRegex ? fromUtf8(compiled.entry.pattern) : wholeWordExpression(normalizedPattern(compiled.entry.pattern));
    const std::uint32_t flags = compiled.isRegex ? UREGEX_CASE_INSENSITIVE : 0;
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    compiled.regex.reset(icu::RegexPattern::compile(compiled.isRegex ? compilableForm(expression, flags) : expression,
                                                    flags, parseError, status));
    if (U_FAILURE(status)) {
      compiled.regex.reset();
      compiled.problem = Problem{compiled.index, compiled.entry.pattern,
                                 std::string("expression invalide (") + u_errorName(status) + ", position " +
                                     std::to_string(parseError.offset) + ")"};
    }
  });
  return compiled.regex.get();
}

void LexiconClassifier::compileAll() const {
  std::call_once(allCompiled_, [&] {
    problems_ = emptyPatterns_;
    for (const auto& compiled : compiled_) {
      if (pattern(compiled)) ++validCount_;
      if (compiled.problem) problems_.push_back(*compiled.problem);
    }
    std::sort(problems_.begin(), problems_.end(), [](const Problem& a, const Problem& b) { return a.index < b.index; });
  });
}

const std::vector<LexiconClassifier::Problem>& LexiconClassifier::problems() const {
  compileAll();
  return problems_;
}

std::size_t LexiconClassifier::entryCount() const {
  compileAll();
  return validCount_;
}

std::vector<Detection> LexiconClassifier::analyze(std::string_view text) const {
  return analyze(text, Search::prefiltered);
}

std::vector<Detection> LexiconClassifier::analyze(std::string_view text, Search search) const {
  return analyzeNormalized(TextNormalizer::normalizeUnicode(fromUtf8(text)), search);
}

std::vector<Detection> LexiconClassifier::analyzeNormalized(const icu::UnicodeString& n, Search search) const {
  return examineNormalized(n, search).detections;
}

LexiconClassifier::Examination LexiconClassifier::examine(std::string_view text, Search search) const {
  return examineNormalized(TextNormalizer::normalizeUnicode(fromUtf8(text)), search);
}

LexiconClassifier::Examination LexiconClassifier::examineNormalized(const icu::UnicodeString& n, Search search) const {
  Examination examination;

  // Both sides went through the same normalisation, which composes canonically equivalent
  // sequences alike, so a plain search finds equivalent texts.
  // The automaton reads runs of white space as one space, so it finds every mitigator that occurs
  // and perhaps a few that do not: each is confirmed by a plain search.
  std::vector<std::size_t> mitigatorsFound;
  mitigatorSet_.find(n, mitigatorsFound);
  const bool mitigated = std::any_of(mitigatorsFound.begin(), mitigatorsFound.end(),
                                     [&](std::size_t index) { return n.indexOf(mitigators_[index]) >= 0; });

  std::vector<std::size_t> candidates;
  // Where each literal occurs: (start, literal), by start; an entry that starts with a plain
  // phrase is tried only where one of its phrases starts.
  std::vector<std::pair<int32_t, std::size_t>> starts;
  if (search == Search::everyEntry) {
    candidates.resize(compiled_.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
  } else {
    std::vector<std::pair<std::size_t, int32_t>> occurrences;
    literals_.findStarts(n, occurrences);
    std::vector<std::size_t> found;
    found.reserve(occurrences.size());
    starts.reserve(occurrences.size());
    for (const auto& [literal, start] : occurrences) {
      found.push_back(literal);
      starts.emplace_back(start, literal);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::sort(starts.begin(), starts.end());
    candidates = alwaysRun_;
    // An entry runs once a literal of each of its required sets occurs.
    std::vector<std::uint8_t> seen(compiled_.size(), 0);
    for (const std::size_t literal : found) {
      for (const auto& [entry, set] : literalEntries_[literal]) {
        if (seen[entry] == requiredSets_[entry]) continue;
        seen[entry] |= set;
        if (seen[entry] == requiredSets_[entry]) candidates.push_back(entry);
      }
    }
    // Entries are scored in lexicon order: on a tie the earlier entry wins.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }

  // Matchers are made once per thread and classifier, then pointed at each text: making one
  // costs more than most searches.
  thread_local std::uint64_t owner = 0;
  thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
  if (owner != id_) {
    matchers.clear();
    owner = id_;
  }
  if (matchers.size() < compiled_.size()) matchers.resize(compiled_.size());

  std::map<Category, Detection> best;
  for (const std::size_t index : candidates) {
    const auto& compiled = compiled_[index];
    UErrorCode status = U_ZERO_ERROR;
    auto& matcher = matchers[index];
    if (!matcher) {
      const icu::RegexPattern* regex = pattern(compiled);
      if (!regex) continue;
      matcher.reset(regex->matcher(status));
      if (U_FAILURE(status)) {
        matcher.reset();
        continue;
      }
      // Tried at a start inside the text, an expression still sees the text before it.
      matcher->useTransparentBounds(true);
      matcher->useAnchoringBounds(false);
    }
    matcher->reset(n);
    matcher->setTimeLimit(kSearchTimeLimit, status);
    bool found = false;
    if (const auto& leading = leadingLiterals_[index]; search == Search::prefiltered && !leading.empty()) {
      // Every match starts where one of the entry's leading phrases does: try just there, in
      // order, so that the first match found is the leftmost, as a search would find it.
      int32_t tried = -1;
      for (const auto& [start, literal] : starts) {
        if (found || U_FAILURE(status)) break;
        if (start == tried || !std::binary_search(leading.begin(), leading.end(), static_cast<std::uint32_t>(literal))) continue;
        tried = start;
        matcher->region(start, n.length(), status);
        found = matcher->lookingAt(status);
      }
    } else {
      found = matcher->find(0, status);
    }
    if (status == U_REGEX_TIME_OUT) examination.timedOut.push_back(compiled.entry.pattern);
    if (!found || U_FAILURE(status)) continue;  // no match, or the search ran out of time
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status) || !onCodePointBoundaries(n, start, end)) continue;

    const double score = compiled.entry.weight * (mitigated ? kMitigation : 1.0);
    const auto category = compiled.entry.category;
    const auto existing = best.find(category);
    if (existing == best.end()) {
      if (score > 0) best.emplace(category, Detection{category, score, utf8(n.tempSubStringBetween(start, end))});
    } else if (existing->second.score < score) {
      existing->second = Detection{category, score, utf8(n.tempSubStringBetween(start, end))};
    }
  }

  std::vector<Detection> detections;
  detections.reserve(best.size());
  for (auto& [category, detection] : best) detections.push_back(std::move(detection));
  if (detections.size() >= 2) {
    const double boost = static_cast<double>(detections.size() - 1) * kCategoryBoost;
    for (auto& detection : detections) detection.score = std::min(detection.score + boost, 1.0);
  }
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  examination.detections = std::move(detections);
  return examination;
}

}  // namespace iridane
