/*
 * Flattens the command tree into four string tables and writes them, with a fixed completion
 * routine, as a bash, zsh or fish script. tablesOf visits each node whose words are all plain. For
 * each one it records its subcommand names, its option names and the names of its options that
 * take a value, all keyed by the node's words. It also records what kind of value each valued
 * option and each argument position takes. bash and zsh share the table functions and the
 * word-walking loop, while fish has its own version of both. script builds the tables once and
 * passes them to the chosen shell's writer.
 */
#include "brell/manual/ShellCompletion.h"

#include <vector>

namespace brell::ShellCompletion {
namespace {

// Only ASCII letters, digits, '-' and '_' pass, and the empty word fails. This keeps every table
// entry free of quotes, spaces and shell syntax.
bool plainWord(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    for (char c : word) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Joins the words with single spaces and no leading or trailing space; an empty list gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The command's words, "board add-quote"; "" at the top.
std::string key(const CommandNode& node) {
    return joined(node.path);
}

// Children repeat their parent's path, so a command whose own word is not plain drops its whole
// subtree.
bool plainPath(const CommandNode& node) {
    for (const auto& word : node.path) {
        if (!plainWord(word)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> subcommandNames(const CommandNode& node) {
    std::vector<std::string> out;
    for (const auto& sub : node.subcommands) {
        if (plainWord(sub.name)) {
            out.push_back(sub.name);
        }
    }
    return out;
}

// With valuedOnly set, the list holds only the names of options that take a value, which the
// scripts use to skip that value's word. Otherwise "--help" is appended, because CommandNode
// leaves it out. Each name must also be longer than one character and start with '-'.
std::vector<std::string> optionNames(const CommandNode& node, bool valuedOnly) {
    std::vector<std::string> out;
    for (const auto& option : node.options) {
        if (valuedOnly && option.valueName.empty()) {
            continue;
        }
        for (const auto& name : option.names) {
            if (name.size() > 1 && name[0] == '-' && plainWord(name)) {
                out.push_back(name);
            }
        }
    }
    if (!valuedOnly) {
        out.push_back("--help");
    }
    return out;
}

// What a value may be: "files", "folders", "cards", "brells", "words:a b c" or "".
std::string valueKind(const CommandNode& node, const std::string& name, std::size_t argumentIndex) {
    // The group is the first word of the path, so the ID rule applies to every command under
    // board. Options are passed with argumentIndex 1, so the choices rule never applies to them.
    // For "board move ID LANE" with no choices, #0 gives "cards" and #1 gives "words:links notes
    // evidence".
    const std::string group = node.path.empty() ? "" : node.path.front();
    if (argumentIndex == 0 && !node.choices.empty()) {
        std::vector<std::string> plain;
        for (const auto& choice : node.choices) {
            if (plainWord(choice)) {
                plain.push_back(choice);
            }
        }
        // Choices that are not plain words are dropped. If none remain, the kind is "words:" with
        // nothing after it, which offers no words.
        return "words:" + joined(plain);
    }
    if (name == "--card" || (group == "board" && (name == "id" || name == "ID"))) {
        return "cards";
    }
    if (name == "BRELL" || name == "--brell") {
        return "brells";
    }
    if (name == "lane" || name == "LANE" || name == "--lane") {
        return "words:links notes evidence";
    }
    if (name == "FILE" || name == "BACKUP" || name == "--out" || name == "--file" || name == "--picture") {
        return name == "BACKUP" ? "folders" : "files";
    }
    if (name == "FOLDER" || name == "--folder") {
        return "folders";
    }
    return "";
}

// Each table holds pairs of a command key and a space-separated value, in the order tablesOf
// visits the nodes.
struct Tables {
    std::vector<std::pair<std::string, std::string>> subcommands; // key -> words
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::pair<std::string, std::string>> valued;
    std::vector<std::pair<std::string, std::string>> values; // "key|--opt" or "key|#N" -> kind
};

// Each kept node gets an options row, since that row always holds "--help". The other tables get a
// row only when there is something to put in it.
Tables tablesOf(const CommandNode& root) {
    Tables t;
    for (const CommandNode* node : root.all()) {
        if (!plainPath(*node)) {
            continue;
        }
        const std::string k = key(*node);
        if (auto subs = subcommandNames(*node); !subs.empty()) {
            t.subcommands.push_back({k, joined(subs)});
        }
        t.options.push_back({k, joined(optionNames(*node, false))});
        if (auto valued = optionNames(*node, true); !valued.empty()) {
            t.valued.push_back({k, joined(valued)});
        }
        for (const auto& option : node->options) {
            // The kind is chosen by the option's first name, the long one when there is one. It is
            // then recorded under each plain name, so a short alias typed before the value finds
            // the same kind.
            if (option.valueName.empty() || option.names.empty() || !plainWord(option.names.front())) {
                continue;
            }
            if (auto kind = valueKind(*node, option.names.front(), 1); !kind.empty()) {
                for (const auto& name : option.names) {
                    if (plainWord(name)) {
                        t.values.push_back({k + "|" + name, kind});
                    }
                }
            }
        }
        // Arguments are keyed by position, counted from zero among the words that follow the
        // command's last subcommand word.
        for (std::size_t i = 0; i < node->arguments.size(); ++i) {
            if (auto kind = valueKind(*node, node->arguments[i].name, i); !kind.empty()) {
                t.values.push_back({k + "|#" + std::to_string(i), kind});
            }
        }
    }
    return t;
}

// A `case` over the table, for bash and zsh: `name() { case "$1" in 'k') echo 'v' ;; esac; }`.
std::string posixFunction(const std::string& name, const std::vector<std::pair<std::string, std::string>>& table) {
    // Keys and values go inside single quotes without escaping, and only the plain-word filtering
    // keeps them from closing the quote. A key that is not in the table matches no case and prints
    // nothing.
    std::string out = name + "() {\n    case \"$1\" in\n";
    for (const auto& [k, v] : table) {
        out += "        '" + k + "') echo '" + v + "' ;;\n";
    }
    return out + "    esac\n}\n";
}

std::string fishFunction(const std::string& name, const std::vector<std::pair<std::string, std::string>>& table) {
    std::string out = "function " + name + "\n    switch \"$argv[1]\"\n";
    for (const auto& [k, v] : table) {
        out += "        case '" + k + "'\n            echo '" + v + "'\n";
    }
    return out + "    end\nend\n";
}

// The four tables, as bash and zsh both read them.
std::string posixTables(const Tables& t) {
    return posixFunction("_brell_subcommands", t.subcommands) + posixFunction("_brell_options", t.options) +
           posixFunction("_brell_valued", t.valued) + posixFunction("_brell_kind", t.values);
}

// The loop both POSIX-family scripts share: which command the words so far name
// ($cmd), and how many of its arguments they hold ($n). `first` and `last` are the
// indexes of the first word after `brell` and the word being completed.
std::string walkWords(const std::string& first, const std::string& last, const std::string& wordAt) {
    // A word of the form --name=value is skipped as a whole, and a valued option sets skip so that
    // its separate value is not counted. A word naming a subcommand of $cmd descends into it and
    // resets $n. When completing after "brell board move 12", the walk ends with cmd='board move'
    // and n=1.
    return "    local cmd='' n=0 skip=0 i w\n"
           "    for ((i = " +
           first + "; i < " + last +
           "; i++)); do\n"
           "        w=" +
           wordAt +
           "\n"
           "        if ((skip)); then skip=0; continue; fi\n"
           "        case \"$w\" in\n"
           "            --*=*) continue ;;\n"
           "            -*) [[ \" $(_brell_valued \"$cmd\") \" == *\" $w \"* ]] && skip=1; continue ;;\n"
           "        esac\n"
           "        if [[ \" $(_brell_subcommands \"$cmd\") \" == *\" $w \"* ]]; then\n"
           "            cmd=${cmd:+$cmd }$w; n=0\n"
           "        else\n"
           "            n=$((n + 1))\n"
           "        fi\n"
           "    done\n";
}

std::string bash(const Tables& t) {
    std::string out = "# bash completion for brell; generated by: brell completion bash\n";
    out += posixTables(t);
    // After a valued option, the kind is looked up under that option, $prev. Otherwise the
    // subcommand names are offered and the kind of argument $n is added to them. Cards and brells
    // are listed by running brell itself at completion time, with its errors discarded.
    out += "_brell() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} kind=''\n";
    // bash numbers brell as word 0, so the walk starts at 1 and stops before COMP_CWORD, the word
    // under the cursor.
    out += walkWords("1", "COMP_CWORD", "${COMP_WORDS[i]}");
    // A word starting with '-' is completed as an option name unless the previous word was a
    // valued option, whose value may itself start with '-'.
    out += "    COMPREPLY=()\n"
           "    if ((!skip)) && [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$(_brell_options \"$cmd\")\" -- \"$cur\"))\n"
           "        return 0\n"
           "    fi\n"
           "    if ((skip)); then\n"
           "        kind=$(_brell_kind \"$cmd|$prev\")\n"
           "    else\n"
           "        COMPREPLY=($(compgen -W \"$(_brell_subcommands \"$cmd\")\" -- \"$cur\"))\n"
           "        kind=$(_brell_kind \"$cmd|#$n\")\n"
           "    fi\n"
           "    case \"$kind\" in\n"
           "        files) compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -f -- \"$cur\")) ;;\n"
           "        folders) compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -d -- \"$cur\")) ;;\n"
           "        cards | brells) COMPREPLY+=($(compgen -W \"$(command brell completion --list \"$kind\" "
           "2>/dev/null)\" -- \"$cur\")) ;;\n"
           "        words:*) COMPREPLY+=($(compgen -W \"${kind#words:}\" -- \"$cur\")) ;;\n"
           "    esac\n"
           "    return 0\n"
           "}\n"
           "complete -F _brell brell\n";
    return out;
}

std::string zsh(const Tables& t) {
    // The #compdef header lets zsh autoload this file for brell. When it runs that way, the
    // closing check calls _brell at once; when the file is sourced instead, it registers _brell
    // with compdef.
    std::string out = "#compdef brell\n# zsh completion for brell; generated by: brell completion zsh\n";
    out += posixTables(t);
    out += "_brell() {\n"
           "    local cur=${words[CURRENT]} prev=${words[CURRENT-1]} kind=''\n";
    // zsh's words array is 1-based and starts with brell, so the walk begins at 2 and stops before
    // CURRENT.
    out += walkWords("2", "CURRENT", "${words[i]}");
    out += "    if ((!skip)) && [[ $cur == -* ]]; then\n"
           "        compadd -- ${=$(_brell_options \"$cmd\")}\n"
           "        return 0\n"
           "    fi\n"
           "    if ((skip)); then\n"
           "        kind=$(_brell_kind \"$cmd|$prev\")\n"
           "    else\n"
           "        compadd -- ${=$(_brell_subcommands \"$cmd\")}\n"
           "        kind=$(_brell_kind \"$cmd|#$n\")\n"
           "    fi\n"
           "    case \"$kind\" in\n"
           "        files) _files ;;\n"
           "        folders) _files -/ ;;\n"
           "        cards | brells) compadd -- ${(f)\"$(command brell completion --list $kind 2>/dev/null)\"} ;;\n"
           "        words:*) compadd -- ${=${kind#words:}} ;;\n"
           "    esac\n"
           "    return 0\n"
           "}\n"
           "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
           "    _brell \"$@\"\n"
           "else\n"
           "    compdef _brell brell\n"
           "fi\n";
    return out;
}

std::string fish(const Tables& t) {
    std::string out = "# fish completion for brell; generated by: brell completion fish\n";
    out += fishFunction("__brell_subcommands", t.subcommands);
    out += fishFunction("__brell_options", t.options);
    out += fishFunction("__brell_valued", t.valued);
    out += fishFunction("__brell_kind", t.values);
    // tokens holds the command line up to the cursor, without the word being completed. So
    // $tokens[2..-1] are the words after brell, and $tokens[-1] is the previous word used after a
    // valued option. The loop follows walkWords, with string trim removing the leading space at
    // the top level.
    out += "function __brell_complete\n"
           "    set -l tokens (commandline -opc)\n"
           "    set -l cur (commandline -ct)\n"
           "    set -l cmd ''\n"
           "    set -l n 0\n"
           "    set -l skip 0\n"
           "    for w in $tokens[2..-1]\n"
           "        if test $skip = 1\n"
           "            set skip 0\n"
           "            continue\n"
           "        end\n"
           "        if string match -q -- '--*=*' $w\n"
           "            continue\n"
           "        end\n"
           "        if string match -q -- '-*' $w\n"
           "            if contains -- $w (string split ' ' -- (__brell_valued \"$cmd\"))\n"
           "                set skip 1\n"
           "            end\n"
           "            continue\n"
           "        end\n"
           "        if contains -- $w (string split ' ' -- (__brell_subcommands \"$cmd\"))\n"
           "            set cmd (string trim -- \"$cmd $w\")\n"
           "            set n 0\n"
           "        else\n"
           "            set n (math $n + 1)\n"
           "        end\n"
           "    end\n"
           "    if test $skip = 0; and string match -q -- '-*' $cur\n"
           "        string split ' ' -- (__brell_options \"$cmd\")\n"
           "        return 0\n"
           "    end\n"
           "    set -l kind\n"
           "    if test $skip = 1\n"
           "        set kind (__brell_kind \"$cmd|$tokens[-1]\")\n"
           "    else\n"
           "        string split -n ' ' -- (__brell_subcommands \"$cmd\")\n"
           "        set kind (__brell_kind \"$cmd|#$n\")\n"
           "    end\n"
           "    switch \"$kind\"\n"
           "        case files\n"
           "            __fish_complete_path $cur\n"
           "        case folders\n"
           "            __fish_complete_directories $cur\n"
           "        case cards brells\n"
           "            command brell completion --list $kind 2>/dev/null\n"
           "        case 'words:*'\n"
           "            string split ' ' -- (string replace 'words:' '' -- $kind)\n"
           "    end\n"
           "end\n"
           "complete -c brell -f -a '(__brell_complete)'\n";
    return out;
}

} // namespace

// Matches exact, case-sensitive names; any other name gives nullopt.
std::optional<Shell> shellNamed(std::string_view name) {
    if (name == "bash") {
        return Shell::bash;
    }
    if (name == "zsh") {
        return Shell::zsh;
    }
    if (name == "fish") {
        return Shell::fish;
    }
    return std::nullopt;
}

std::string script(const CommandNode& root, Shell shell) {
    const Tables t = tablesOf(root);
    // The return after the switch gives an empty script for a Shell value outside the three named
    // ones.
    switch (shell) {
    case Shell::bash:
        return bash(t);
    case Shell::zsh:
        return zsh(t);
    case Shell::fish:
        return fish(t);
    }
    return {};
}

} // namespace brell::ShellCompletion
