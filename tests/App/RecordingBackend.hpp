/*
 * Stands in for the update framework. Each getter returns a public field that the test sets
 * directly, and each setter also appends a (name, value) pair to writes, so a test can tell writes
 * from the model apart from values it only read.
 */
#pragma once
// An update backend for tests: values set by the test, and every write and check recorded.

#include "Updates/MarvelisUpdates.hpp"

#include <vector>

namespace iridane::testing {

class RecordingBackend : public MarvelisUpdatesBackend {
 public:
  bool checks = true;
  bool downloads = true;
  bool canCheck = true;
  std::optional<QDateTime> last;
  std::vector<std::pair<const char*, bool>> writes;
  int checksStarted = 0;

  bool checksAutomatically() const override { return checks; }
  void setChecksAutomatically(bool value) override {
    checks = value;
    writes.emplace_back("checks", value);
  }
  bool downloadsAutomatically() const override { return downloads; }
  void setDownloadsAutomatically(bool value) override {
    downloads = value;
    writes.emplace_back("downloads", value);
  }
  bool canCheckNow() const override { return canCheck; }
  std::optional<QDateTime> lastCheckDate() const override { return last; }
  // Only counts the call; canCheck and last stay as the test left them.
  void checkNow() override { ++checksStarted; }
};

}  // namespace iridane::testing
