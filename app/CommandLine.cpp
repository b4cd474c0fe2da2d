/*
 * Turns the process's parameters into one encrypt, decrypt or wipe run. HideKeyParameter masks a
 * /k= key in argv first thing; CommandLineParameters later puts that key back into a parameter
 * vector. RunCommandLineMode then parses, checks, makes the paths absolute, tests the destination,
 * puts the source into the file list, sets up the key and calls the given command. The state
 * shared along the way lives in the globals here and in CommandLineState; ClearState wipes it
 * before and after each run. A refusal during parsing only records its reason, which
 * CheckCommandLineParameters shows later.
 */
#include "app/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/FileOperation.h"
#include "dialogs/UserInterface.h"
#include "engine/SecretWipe.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "platform/Folders.h"

bool CommandLineKeyNotFirst = false;
uint32_t CommandLineOperation = 0;
bool CommandLineAddExtension = false;
bool CommandLineKeyFile = false;
bool CommandLineConstantKey = false;
bool CommandLineSourceIsFolder = false;
std::string CommandLineSource;
TSecretString CommandLineKey;
// Filled by HideKeyParameter only when the key is argv[1], taken and wiped by
// CommandLineParameters; ClearState leaves it alone, ResetCommandLineMode wipes it.
TSecretString KeyParameter;

namespace {

// Why the parsing refused the command line; said before the parameter list.
std::string RefusedBecause;

// Zero-fills the bytes of the current contents before emptying the string, so the buffer keeps no
// readable copy of a key or path.
void WipeText(std::string& s) {
  WipeBytes(s.data(), s.size());
  s.clear();
}

// Clears the state; CommandLineError only when asked to.
void ClearState(bool keepError) {
  // Read before ResetCommandLineState clears it, so keepError can put it back;
  // RunCommandLineMode's closing call needs it to choose exitUnusable.
  const bool error = CommandLineError;
  CommandLineKey.Wipe();
  CurrentKeyText.Wipe();
  WipeText(CommandLineSource);
  ResetCommandLineState();  // also the target folders
  CommandLineKeyNotFirst = false;
  CommandLineOperation = 0;
  CommandLineAddExtension = false;
  CommandLineKeyFile = false;
  CommandLineConstantKey = false;
  CommandLineSourceIsFolder = false;
  RefusedBecause.clear();
  if (keepError) CommandLineError = error;
}

// Ends the parsing at an unusable parameter.
void Refuse(std::string reason) {
  // Every caller returns right after this, so the first unusable parameter's reason is the one
  // kept.
  CommandLineError = true;
  RefusedBecause = std::move(reason);
}

// A parameter as a refusal names it: a switch up to its "=" (what follows may
// be a key), else its number.
std::string ParameterName(const std::string& param, size_t index) {
  // Examples: "abc" at index 0 gives "number 1", "/k=secret" gives "/k=...", and "/q" is named
  // whole.
  if (param.empty() || param[0] != '/') return "number " + std::to_string(index + 1);
  const size_t equals = param.find('=');
  return equals == std::string::npos ? param : param.substr(0, equals + 1) + "...";
}

void WipeParameters(std::vector<std::string>& params) {
  for (std::string& p : params) WipeText(p);
  params.clear();
}

// The rounds of a "/w" parameter: -10 bare, -2 not a whole number of 0 or more.
int32_t RoundsOf(const std::string& param) {
  // Traces: "/w" gives -10, "/w5" gives 5, "/w+3" gives 3, "/w-1", "/w+" and "/w5x" give -2, and a
  // number past INT32_MAX gives -2. The value never exceeds INT32_MAX before the next
  // multiplication, so the 64-bit sum cannot overflow.
  if (param.size() <= 2) return -10;
  const std::string digits = param.substr(2);
  size_t i = digits[0] == '+' || digits[0] == '-' ? 1 : 0;
  if (i == digits.size() || digits[0] == '-') return -2;
  int64_t value = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -2;
    value = value * 10 + (digits[i] - '0');
    if (value > INT32_MAX) return -2;  // no 32-bit number
  }
  return static_cast<int32_t>(value);
}

// Leaves CommandLineError alone, so the run ends with exitFailed and no parameter list, unlike
// Unusable below, which leads to exitUnusable.
bool Fail(const std::string& message, int32_t kind = mkError) {
  ShowMessageDialog(message, mbOK, kind);
  return false;
}

bool Unusable(const std::string& message = {}) {
  if (!message.empty()) ShowMessageDialog(message, mbOK, mkError);
  CommandLineError = true;
  return false;
}

// A destination that is, or lies below, something other than a folder would
// fail for every file: refused once, before any work. What does not exist
// yet is made by the run.
bool TargetFolderUsable() {
  // Walks from the destination upward until something exists. Example: for /a/b/c where /a/b is a
  // regular file, stat of /a/b/c fails with ENOTDIR, then /a/b is found and the "cannot be made:
  // /a/b is a file" message is shown.
  const std::string target = FolderWithoutSlash(EncryptTargetFolder);
  if (target.empty()) return true;
  for (std::string part = target;; part = FolderOfPath(part)) {
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      const std::string what = S_ISREG(st.st_mode) ? " is a file, not a folder" : " is not a folder";
      return Fail(part == target ? "The destination " + target + " (/dst=...)" + what
                                 : "The destination folder " + target + " (/dst=...) cannot be made: " + part + what);
    }
    // Any other stat error, or reaching "/" or ".", ends the walk and accepts the destination;
    // only a missing path keeps climbing.
    if ((errno != ENOENT && errno != ENOTDIR) || part == "/" || part == ".") return true;
  }
}

// Steps after the checks: the source, the key file, the list entry and the
// key. False after a message: the program ends without running the command.
bool PrepareRun() {
  // With /v the source names the decrypted file, so the encrypted file to open is that name plus
  // ".zlkc".
  if (CommandLineAddExtension) CommandLineSource += ".zlkc";
  // Tested before the other checks, since IsRegularFile and FolderExists alone do not rule out a
  // link.
  if (IsSymbolicLink(CommandLineSource))
    return Fail("File or folder " + CommandLineSource + " is a symbolic link. Links are not followed.");
  if (!IsRegularFile(CommandLineSource)) {
    const bool folder = FolderExists(CommandLineSource);
    // A FIFO, a socket or a device is there, just not something to work on.
    TItemType type = TItemType::File;
    if (!folder && ItemTypeAt(CommandLineSource, type))
      return Fail("File or folder " + CommandLineSource + " is a " + ItemTypeText(type) +
                  ", neither a file nor a folder.");
    // With /v only a file is accepted: a folder with the extended name still gives "not found".
    if (CommandLineAddExtension) return Fail("File " + CommandLineSource + " not found.");
    if (!folder) return Fail("File or folder " + CommandLineSource + " not found.");
    CommandLineSourceIsFolder = true;
  }
  // With /kf= the text is a file name, no secret.
  const std::string keyFile = CommandLineKeyFile ? std::string(CommandLineKey.View()) : std::string();
  if (CommandLineKeyFile && !FileExists(keyFile)) return Fail("Key file " + keyFile + " not found.");

  TFileListEntry* entry = nullptr;
  if (CommandLineSourceIsFolder) {
    // A folder entry ends in '/', except the root, which would otherwise become "//".
    const std::string folder = CommandLineSource == "/" ? CommandLineSource : CommandLineSource + "/";
    // A folder goes in unlisted, with size -1; a file goes in settled, with its measured size.
    entry = AppendEntry(kindChosenFolder, folder, 2, stNotWalked, 0, -1);
  } else {
    const int64_t size = FileSizeOf(CommandLineSource);
    if (size < 0) return Fail("Error in determining size of file " + CommandLineSource);
    entry = AppendEntry(kindChosenFile, CommandLineSource, 2, stSettled, 0, size);
    if (entry) NoteDiskIdentity(*entry, CommandLineSource);
  }
  if (!entry) return Fail("Memory allocation error. Operation aborted");

  // Wiping needs no key, so the key setup below is skipped.
  if (CommandLineOperation == clWipe) return true;
  // The previous work key and key text are zeroed first, so a failure below leaves no earlier key
  // in place.
  WipeBytes(WorkKey, sizeof WorkKey);
  CurrentKeyText.Wipe();
  KeyNumber = 1;
  // With the constant key, CurrentKeyText stays empty and AccumulateKey works from that.
  if (!CommandLineConstantKey) {
    if (CommandLineKeyFile) {
      if (LoadKeyWithDialog(TKeyFileRole::CommandLine, keyFile) != KeyFileLoaded) return false;
    } else if (!CurrentKeyText.Assign(CommandLineKey.View())) {
      return Fail("Maximum length of key is 155 characters. Length of the entered key: " +
                  std::to_string(CommandLineKey.size()));
    }
    if (CurrentKeyText.View() == ".") return Fail("'.' (full-stop / period) cannot be a key");
  }
  // The key is accumulated before the key list is cleared and the vector is made.
  AccumulateKey();
  ClearKeyList();
  // Decryption reads its vectors from the files.
  if (!MakeInitVector() && CommandLineOperation == clEncrypt) return Fail(InitVectorFailedMessage);
  return true;
}

}  // namespace

namespace {

// Short-circuiting reads param[1] and param[2] only after the earlier bytes matched, so a short
// string is never read past its terminator. "/kf=" does not match, because its third byte is 'f'.
bool IsKeyParameter(const char* param) {
  return param[0] == '/' && (param[1] == 'k' || param[1] == 'K') && param[2] == '=';
}

}  // namespace

void HideKeyParameter(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* param = argv[i];
    if (!param || !IsKeyParameter(param)) continue;
    const size_t length = std::strlen(param);
    // Only a key in argv[1] is kept. A key elsewhere is masked and lost; parsing then sees "/k=*"
    // at a later index and sets CommandLineKeyNotFirst.
    if (i == 1) KeyParameter = std::string_view(param, length);
    // "/k=" stays as it is; "/k=x" has its one key byte replaced by '*' in place.
    if (length <= 4) {
      if (length == 4) param[3] = '*';
      continue;
    }
    // The parameters lie one after the other: move the later ones up behind
    // the mask. Where they do not, the key's bytes become zero bytes. The mask
    // is written last, so whoever sees it sees the finished command line.
    char* const from = param + length + 1;
    // Finds the end of the run of later parameters that lie directly after this one in memory,
    // each followed by its terminator.
    char* end = from;
    bool adjacent = true;
    for (int j = i + 1; j < argc && adjacent; ++j) {
      adjacent = argv[j] == end;
      if (adjacent) end += std::strlen(argv[j]) + 1;
    }
    if (!adjacent) {
      // Only the bytes from index 5 on are zeroed here; indexes 3 and 4 are overwritten by the
      // mask below.
      explicit_bzero(param + 5, length - 5);
    } else {
      char* const to = param + 5;
      // Example: "/k=abcdef" (length 9) followed by "/e". Here from is param+10 and to is param+5.
      // "/e" with its terminator moves to param+5, the later argv pointers move back 5 bytes, and
      // the 5 freed bytes at the end are zeroed. The mask then turns the parameter into "/k=*".
      std::memmove(to, from, size_t(end - from));
      for (int j = i + 1; j < argc; ++j) argv[j] -= from - to;
      explicit_bzero(to + (end - from), size_t(from - to));
    }
    // Keeps the compiler from moving the mask writes ahead of the move and the zeroing.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    param[4] = '\0';
    param[3] = '*';
  }
}

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
  std::vector<std::string> params;
  params.reserve(argc > 1 ? size_t(argc - 1) : 0);  // no growth: no unwiped copies
  for (int i = 1; i < argc; ++i) {
    // Puts the hidden key back only at its own position; KeyParameter is empty when argv[1] was
    // not a key.
    if (i == 1 && !KeyParameter.empty()) params.emplace_back(KeyParameter.View());
    else params.emplace_back(argv[i]);
  }
  KeyParameter.Wipe();
  return params;
}

void ParseCommandLineParameters(const std::vector<std::string>& params) {
  bool keyGiven = false;
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& param = params[i];
    const size_t equals = param.find('=');
    // With "=" the head runs up to and including it, otherwise it is the first two characters. So
    // "/kf=keys.txt" gives "/KF=", "/w12" gives "/W" and "/w=5" gives "/W=", which is unknown.
    const std::string head = UpperCaseText(equals == std::string::npos ? param.substr(0, 2) : param.substr(0, equals + 1));
    // Only switches without "=" are compared whole, so a key text is never
    // copied here.
    const std::string whole = equals == std::string::npos ? UpperCaseText(param) : std::string();
    if (head == "/W") {
      // A later /w replaces an earlier one.
      CommandLineRounds = RoundsOf(param);
    } else if (whole == "/E") {
      // The bits are OR'd, so "/e /d" gives 3, which CheckCommandLineParameters refuses.
      CommandLineOperation |= clEncrypt;
    } else if (whole == "/D") {
      CommandLineOperation |= clDecrypt;
    } else if (whole == "/X") {
      CommandLineOperation |= clWipe;
    } else if (whole == "/I") {
      CommandLineOverwrite = true;
    } else if (whole == "/V") {
      CommandLineAddExtension = true;
    } else if (head == "/K=" || head == "/KF=") {
      if (keyGiven) return Refuse("Only one key (/k=... or /kf=...) can be given");
      keyGiven = true;
      // A key that is not first is never stored; parsing stops and the check shows the caution
      // message instead.
      if (i > 0) {
        CommandLineKeyNotFirst = true;
        return;
      }
      CommandLineKeyFile = head == "/KF=";
      // The text after the "=" is stored: a key for /k=, a file name for /kf=.
      CommandLineKey = std::string_view(param).substr(head.size());
    } else if (head == "/SRC=") {
      // An empty "/src=" leaves the source empty, so it counts as not given in both this test and
      // the later check.
      if (!CommandLineSource.empty()) return Refuse("The source (/src=...) can be given only once");
      CommandLineSource = param.substr(head.size());
    } else if (head == "/DST=") {
      if (!EncryptTargetFolder.empty()) return Refuse("The destination folder (/dst=...) can be given only once");
      // An empty folder would otherwise name the root folder.
      if (param.size() == head.size()) return Refuse("No destination folder was specified after /dst=");
      EncryptTargetFolder = param.substr(head.size());
      // The trailing '/' makes every destination a folder text, as EncryptTargetFolder expects.
      if (EncryptTargetFolder.back() != '/') EncryptTargetFolder += '/';
    } else {
      return Refuse("Unknown parameter " + ParameterName(param, i));
    }
  }
}

bool CheckCommandLineParameters() {
  // The checks run in this order, so only the first problem is reported.
  if (CommandLineError) return Unusable(RefusedBecause);
  if (CommandLineKeyNotFirst) {
    ShowMessageDialog("For security reasons the KEY (/k=... or /kf=...) should be given as the FIRST parameter", mbOK,
                      mkCaution);
    return Unusable();
  }
  const uint32_t op = CommandLineOperation;
  if (op == 0) return Unusable("No operation was specified. Use one of the parameters /e (encrypt), /d (decrypt), /x (wipe)");
  if (op != clEncrypt && op != clDecrypt && op != clWipe)
    return Unusable("Only one of the parameters /e, /d, /x can be given");
  // An empty "/k=" counts as no key, so the constant key is used.
  if (!CommandLineKeyFile && CommandLineKey.empty()) CommandLineConstantKey = true;
  // Defaults: with /x, no /w means 1 round; a bare /w means 0 rounds with /d and 1 otherwise; with
  // /e or /d and no /w the value stays -1, so nothing is deleted.
  if (op == clWipe && CommandLineRounds == -1) CommandLineRounds = 1;
  else if (op == clDecrypt && CommandLineRounds == -10) CommandLineRounds = 0;
  else if (CommandLineRounds == -10) CommandLineRounds = 1;
  if (CommandLineAddExtension && op != clDecrypt) return Unusable("The parameter /v can be used only with /d");
  // A non-empty CommandLineKey also covers a /kf= file name.
  if (op == clWipe && (CommandLineOverwrite || !CommandLineKey.empty() || !EncryptTargetFolder.empty()))
    return Unusable("The parameter /x cannot be used with /i, a key (/k=... or /kf=...) or a destination folder "
                    "(/dst=...)");
  DecryptTargetFolder = EncryptTargetFolder;
  if (CommandLineSource.empty())
    return Unusable("No source file/folder was specified. Use parameter \"/src=source file or folder\"");
  if (CommandLineKeyFile && CommandLineKey.empty())
    return Unusable("No key file was specified. Use parameter \"/kf=key file\"");
  if (CommandLineRounds == -2)
    return Unusable("To wipe source files use parameter /w... (e.g. /w5 for 5 rounds of wiping)");
  if (CommandLineRounds > MaxCommandLineRounds)
    return Unusable("The maximum number of wiping rounds is 65000 (/w65000)");
  return true;
}

int RunCommandLineMode(std::vector<std::string>& params, const TCommandLineCommand& command) {
  // Clears any error left from a previous run as well.
  ClearState(false);
  CommandLineMode = true;
  // A line of one parameter is parsed too (it can never be used), so that
  // the refusal says what is missing.
  if (params.size() > MaxCommandLineParameters)
    Refuse("Too many parameters: at most " + std::to_string(MaxCommandLineParameters) + " can be given");
  else
    ParseCommandLineParameters(params);
  // The parameter texts are wiped right after parsing, on refusal too.
  WipeParameters(params);

  int status = exitFailed;
  if (CheckCommandLineParameters()) {
    // Relative paths are resolved once, before the destination and source tests, so those tests
    // and the command see the same absolute names.
    CommandLineSource = FolderWithoutSlash(FullPath(CommandLineSource));
    for (std::string* folder : {&EncryptTargetFolder, &DecryptTargetFolder})
      if (!folder->empty()) *folder = FullPath(*folder);
    if (TargetFolderUsable() && PrepareRun()) {
      CommandLineKey.Wipe();
      CurrentKeyText.Wipe();
      // No closing "finished" message: the exit status says it.
      const std::string flags = OptionFlags;
      const bool report = ReportAfterOperation;
      SetOptionFlag(15, '0');
      ReportAfterOperation = false;
      // Reset so that only the command itself can turn the status into exitSucceeded.
      CommandLineSucceeded = false;
      command(CommandLineOperation);
      if (CommandLineSucceeded) status = exitSucceeded;
      // The saved option flags are restored, so the forced flag 15 lasts only for this run.
      OptionFlags = flags;
      ReportAfterOperation = report;
    }
  }
  // Reached on every path, refusals included.
  WipeBytes(WorkKey, sizeof WorkKey);
  ClearState(true);
  // A refusal beats any status, so the caller knows to show the parameter list.
  return CommandLineError ? exitUnusable : status;
}

bool CommandLineWorkDone(bool sourcesRemoved) {
  if (FoldersLeftOut()) return false;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (IsSelectedFile(*e) && (sourcesRemoved || e->Status != stProcessed)) return false;
  return true;
}

std::string CommandLineHelpText() {
  static const char* const Lines[] = {
      "Running the application from command-line. Parameter list:",
      "",
      "/k=...   Key. E.g. \"/k=abc\"",
      "/kf=...  Key file. E.g. \"/kf=/home/user/zlkck1.txt\"",
      "            If none of the /k or /kf parameters is given,",
      "            files are encrypted/decrypted with a CONSTANT KEY",
      "",
      "/src=...   Source file or folder. E.g. \"/src=/home/user/file.txt\"   \"/src=/home/user/my private folder\"",
      "",
      "/dst=...   Destination folder. E.g. \"/dst=/home/user/my folder\"",
      "                The /dst parameter is optional. If it is not given,",
      "                the output files are stored in the same folders as the input files",
      "",
      "/e    Encrypt",
      "/d    Decrypt",
      "/x    Only wipe the given file or the contents of the given folder",
      "",
      "/w...   Specify the number of wiping rounds. E.g.  \"/w0\"   \"/w1\"   \"/w25\"",
      "           /w0 is equivalent to only logical deleting of files (0 wiping rounds)",
      "",
      "           The /w parameter is used along with the /e, /d, /x parameters.",
      "           E.g. /e /w2 wipes the files using 2 rounds after encryption.",
      "           E.g. /d /w0 logically deletes the files (0 wiping rounds) after decryption",
      "",
      "/i    Automatically overwrite existing files",
      "",
      "/v    Automatically add the \"zlkc\" extension to the decrypted file name",
      "        E.g. \"/src=/home/user/file.txt\" /d /v decrypts the /home/user/file.txt.zlkc file",
      "",
      "------ DEFAULT VALUES: ------",
      "",
      "When wiping files (/x) and no /w parameter is given,",
      "then 1 wiping round is assumed (equivalent to /x /w1).",
      "",
      "When encrypting (/e) or decrypting (/d) files and no /w parameter is given,",
      "then the input files will NOT BE WIPED OR DELETED.",
      "",
      "When encrypting (/e) or wiping files (/x) and only \"/w\" parameter is given (not e.g. \"/w3\"),",
      "then 1 wiping round is assumed.",
      "",
      "When decrypting (/d) and only \"/w\" parameter is given (not e.g. \"/w3\"),",
      "then only logical deleting of files (0 wiping rounds) is assumed.",
      "",
      "------ ADDITIONAL REMARKS: ------",
      "",
      "For the  /kf  /src  /dst  parameters:",
      "If the file name contains spaces then",
      "the whole parameter must be given in QUOTATION MARKS \"...\", e.g. \"/src=my file.txt\".",
      "To avoid the risk of a mistake we recommend to always give the",
      "\"/kf=...\"   \"/src=...\"   \"/dst=...\"   parameters in quotation marks.",
      "",
      "The sequence of the parameters is irrelevant but due to security reasons",
      "the KEY (/k or /kf) must be given as the FIRST parameter.",
      "",
      "A key given with /k= can be read by other local users for a moment,",
      "while the program starts: prefer a key file (/kf=...).",
  };
  // Lines are joined by CR LF, with no line end after the last one.
  std::string text = Lines[0];
  for (size_t i = 1; i < std::size(Lines); ++i) text += std::string("\r\n") + Lines[i];
  return text;
}

void ShowCommandLineHelp() { UserInterface().InfoText(CommandLineHelpText(), 4); }

// KeyParameter is wiped here as well, because ClearState does not touch it.
void ResetCommandLineMode() {
  ClearState(false);
  KeyParameter.Wipe();
}
