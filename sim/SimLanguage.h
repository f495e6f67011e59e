#pragma once
// zarnsim's texts in the run's language, as the tool's other programs take
// it: Russian, the texts' source, by default; English with "--lang en"
// (anywhere before "--") or ZARN_LANG=en, the option first. English comes
// from the catalogue zarnsim_en.qm, looked for where the tool's programs
// look for theirs. The simulator links nothing of the tool, so this is its
// own small copy of that behaviour.
//
// A text is marked QT_TRANSLATE_NOOP("Sim", "...") where it is written, for
// lupdate, and shown through SimText::Tr.

#include <QtGlobal>

#include <initializer_list>
#include <string>
#include <vector>

namespace SimText {

enum class TLanguage { Russian, English };

struct TRequest
{
    bool Given = false;
    TLanguage Language = TLanguage::Russian;
    std::string Error; // when the value names no language
};

// Takes every "--lang X" and "--lang=X" out of arguments, before a "--";
// the last one holds.
TRequest TakeLanguageOption(std::vector<std::string> &arguments);
// ZARN_LANG, when set and not empty.
TRequest LanguageFromEnvironment();

// Installs the language for the rest of the run. For English, loads the
// catalogue; gives the line to warn with when it is not found (the texts
// then stay Russian), else an empty string.
std::string Install(TLanguage language);

// Where the catalogue is looked for, first first: the installed data folder
// beside the program, a "translations" folder beside it, and the build
// tree's translations/ one level up from build/sim/.
std::vector<std::string> TranslationFolders();

// source in the run's language, its %1..%9 replaced by args in one pass
// (an argument's own "%1" stays as it is).
std::string Tr(const char *source, std::initializer_list<std::string> args = {});
// The system's reason for a failed call (an errno value) in the run's
// language: the common ones in words, the others as the system's own text.
std::string Reason(int errorNumber);

} // namespace SimText
