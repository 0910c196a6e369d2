// IridaneAnalyse: the analysis host that the Iridane extension keeps connected while the
// browser runs. It judges batches of texts and serves the popup's reads and writes.
// `IridaneSafari --register` registers it next to the first host.

#include "Extension/AnalysisClassifier.hpp"
#include "Extension/AnalysisHandler.hpp"
#include "Platform/NativeMessagingHost.hpp"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string_view>

using namespace iridane;

int main(int argc, char** argv) {
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << "IridaneAnalyse est lancé par le navigateur pour l'extension Iridane : il lit ses messages\n"
                 "sur l'entrée standard et répond sur la sortie standard. Pour l'enregistrer auprès des\n"
                 "navigateurs : IridaneSafari --register.\n";
    return 0;
  }
  AnalysisHandler handler(makeAnalysisClassifier);
  return NativeMessagingHost::serveStandardStreams("IridaneAnalyse",
                                                   [&](ExtensionContext& context) { handler.beginRequest(context); });
}
