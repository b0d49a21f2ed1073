/*
 * Sorts the command line's words into a command, its positional arguments and its options. Two
 * sets of known names decide whether an option stands alone or takes the next word. Whether an
 * option suits the command, and whether its value makes sense, is left to the code that reads the
 * result.
 */
#include "command_line.h"

#include <set>

namespace ruvelta::server {

namespace {

// An option must be in one of these two sets to be accepted.
const std::set<std::string> kOptionsWithValue = {"--db", "--bind", "--port", "--route", "--tls-cert", "--tls-key"};
const std::set<std::string> kFlags = {"--key-stdin"};

}  // namespace

// Written by hand: a change to the option sets or to the commands has to be repeated here.
const char* const kUsageText =
    "usage:\n"
    "  ruvelta-server [serve] [--db FILE] [--bind ADDRESS] [--port N] [--tls-cert FILE --tls-key FILE]\n"
    "      serve the desktop program; --port 0 picks a free port. The first line on standard output is\n"
    "      \"listening on ADDRESS:PORT\". Defaults: --db ruvelta-server.sqlite --bind 127.0.0.1 --port 8077\n"
    "      With --tls-cert (PEM: the server's certificate, then any intermediate ones) and --tls-key (PEM, the\n"
    "      private key), it speaks https only, TLS 1.2 or later.\n"
    "  ruvelta-server add-company NAME [--key-stdin] [--db FILE]\n"
    "      add a company; prints its new key, or takes the key from the first line of standard input\n"
    "  ruvelta-server add-receipts COMPANY [PIECE...] [--db FILE]\n"
    "      queue receipt pieces for download; without PIECE, each non-empty line of standard input is one\n"
    "  ruvelta-server companies [--db FILE]\n"
    "  ruvelta-server portfolio COMPANY [--route ID] [--db FILE]\n"
    "  ruvelta-server designs COMPANY [--db FILE]\n"
    "  ruvelta-server receipts COMPANY [--db FILE]\n"
    "  ruvelta-server batches COMPANY [--db FILE]\n"
    "      list what is stored, as JSON; a batch is the receipts of one download\n"
    "  ruvelta-server requeue-batch BATCH [--db FILE]\n"
    "      put a batch's receipts back in the queue, to be handed over again\n";

// A flag that was given returns an empty text, not nullopt.
std::optional<std::string> CommandLine::option(const std::string& name) const
{
    const auto found = options.find(name);
    if (found == options.end())
        return std::nullopt;
    return found->second;
}

// The words must come without the program's own name, which would be taken for the command.
CommandLine parseCommandLine(const std::vector<std::string>& words)
{
    CommandLine line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Options may stand before or after the command. The whole word is looked up, so "--db=x"
        // is unknown.
        if (word.starts_with("--")) {
            if (kFlags.contains(word)) {
                line.options[word] = "";
            } else if (kOptionsWithValue.contains(word)) {
                if (i + 1 >= words.size())
                    throw UsageError(word + " needs a value");
                // Takes the next word whatever it looks like: "--db --port" names a file "--port".
                // A repeated option keeps its last value.
                line.options[word] = words[++i];
            } else {
                throw UsageError("unknown option " + word);
            }
        } else if (line.command.empty()) {
            line.command = word;
        } else {
            line.arguments.push_back(word);
        }
    }
    if (line.command.empty())
        line.command = "serve";
    return line;
}

}  // namespace ruvelta::server
