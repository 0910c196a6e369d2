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
  // A browser that goes away closes our stdout; the write then fails instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);

  AnalysisHandler handler(makeAnalysisClassifier);
  FileDescriptorInput input(STDIN_FILENO);
  FileDescriptorOutput output(STDOUT_FILENO);
  const auto outcome =
      NativeMessagingHost::serve(input, output, [&](ExtensionContext& context) { handler.beginRequest(context); });
  switch (outcome) {
    case NativeMessagingHost::Outcome::endOfInput:
      return 0;
    case NativeMessagingHost::Outcome::truncatedInput:
      std::cerr << "IridaneAnalyse : message incomplet, l'entrée s'est arrêtée au milieu.\n";
      return 1;
    case NativeMessagingHost::Outcome::messageTooLarge:
      std::cerr << "IridaneAnalyse : message trop long (plus de 64 Mio), refusé.\n";
      return 1;
    case NativeMessagingHost::Outcome::outputFailed:
      return 1;
  }
  return 1;
}
