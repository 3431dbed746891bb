/*
 * Builds one line for each problem and hands it to the host's ReportLine. A reporter fills a local
 * HostText with the stamp, through StartReport or through NameTheFile, which calls it, then
 * appends the reason and sends the line. The reporters return nothing, so a caller handles the
 * failure itself. The functions that only choose or join words return them and send nothing.
 */
#include "support/sysop_report.h"

#include "support/command_line.h"
#include "support/console.h"
#include "support/numbers.h"

namespace kovarn {

namespace {

// "STAMP NAME (HOST PATH): " into line. The name is the board's text (a path from STATUS.DAT,
// a *.DIR file's name): it follows the console's rule, so that a CR LF in it splits no line.
void NameTheFile(Platform& host, std::string_view name, HostText* line) {
  HostText path;
  StartReport(host, line);
  line->Append(OnConsole(host, name).view());
  // A name without a host path only loses the part in brackets; the report still goes out.
  if (host.HostPath(name, &path)) AppendHostPath(line, path.view());
  line->Append(": ");
}

// "DIR (HOST PATH)" into line; the directory, BIMODEM.CFG's text, by the console's rule.
void NameTheDirectory(Platform& host, std::string_view directory, HostText* line) {
  HostText path;
  // OnConsole returns a temporary that lives until the end of this statement, so its view is
  // appended here and not kept. Unlike NameTheFile, this adds to a line that is already started.
  line->Append(directory.empty() ? std::string_view("the current directory")
                                 : OnConsole(host, directory).view());
  if (!directory.empty() && host.HostPath(directory, &path)) AppendHostPath(line, path.view());
}

}  // namespace

void AppendVisible(HostText* line, std::string_view text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The bytes are compared as unsigned: where char is signed, bytes 128..255 would be negative,
    // pass the test for below 32 and turn into "?".
    line->Append(byte < 32 || byte == 127 ? std::string_view("?") : std::string_view(&c, 1));
  }
}

void AppendHostPath(HostText* line, std::string_view path) {
  line->Append(" (");
  AppendVisible(line, path);
  line->Append(")");
}

void StartReport(Platform& host, HostText* line) {
  DateTime now;
  host.LocalDateTime(&now);
  const struct {
    int value;
    int width;
    std::string_view after;
  } fields[] = {{now.year, 4, "-"},   {now.month, 2, "-"},  {now.day, 2, " "},
                {now.hour, 2, ":"},   {now.minute, 2, ":"}, {now.second, 2, " "}};
  // Whatever the line held is dropped here, so a reporter must call this before it appends
  // anything of its own.
  line->Assign("");
  for (const auto& field : fields) {
    line->Append(IntText(field.value, field.width).view());
    line->Append(field.after);
  }
  // The user number as the door books to it, KVCFG as the door forms it: the node's call.
  const std::string_view parameters = DoorParameters(host.CommandLine());
  line->Append("kovarn[user ");
  line->Append(IntText(CallerNumber(parameters)));
  line->Append(", ");
  // KVCFG is free text from the environment, so it follows the console's rule too: an ESC in it
  // shows as "?".
  line->Append(OnConsole(host, DirectoryVariable(host, "KVCFG", "")));
  line->Append("]: ");
}

void ReportShortFile(Platform& host, std::string_view name, FileHandle file,
                     std::uint64_t needed) {
  std::uint64_t size = 0;
  HostText line;
  NameTheFile(host, name, &line);
  // The size serves only the wording. If the host cannot give it, the line still says that the
  // file is too short and how much is needed.
  if (host.FileSize(file, &size) == Status::kOk) {
    line.Append(IntText(static_cast<std::int64_t>(size)).view());
    line.Append(" bytes; it needs ");
  } else {
    line.Append("too short; it needs ");
  }
  line.Append(IntText(static_cast<std::int64_t>(needed)).view());
  host.ReportLine(line.view());
}

void ReportUserNotListed(Platform& host, std::string_view name, std::int32_t user,
                         std::uint32_t records) {
  HostText line;
  NameTheFile(host, name, &line);
  line.Append("user ");
  line.Append(IntText(user).view());
  line.Append(" is not among its ");
  line.Append(IntText(records).view());
  line.Append(records == 1 ? " record" : " records");
  host.ReportLine(line.view());
}

void ReportNotReceived(Platform& host, std::string_view name, std::string_view receive_path,
                       const Status& receive_failure, std::string_view alt_receive_path,
                       const Status& alt_failure, bool looked_for) {
  HostText line;
  StartReport(host, &line);
  line.Append(name);
  // For a name that was never looked for, neither failure is read, and the line ends with this
  // reason.
  if (!looked_for) {
    line.Append(": not a bare file name; never opened");
    host.ReportLine(line.view());
    return;
  }
  // The reasons are compared as words and not as kinds, so two kinds that read the same, such as
  // kNotFound and kNoMatch without host words, count as one reason.
  const std::string_view first = ReasonOf(receive_failure);
  const std::string_view second = ReasonOf(alt_failure);
  line.Append(": not in ");
  NameTheDirectory(host, receive_path, &line);
  // Read-only in the first directory and missing in the second gives "not in A: read-only; nor in
  // B: missing". Missing in both gives "not in A nor in B: missing", with the shared reason told
  // once at the end.
  if (first != second) {
    line.Append(": ");
    line.Append(first);
    line.Append(";");
  }
  line.Append(" nor in ");
  NameTheDirectory(host, alt_receive_path, &line);
  line.Append(": ");
  line.Append(second);
  host.ReportLine(line.view());
}

void ReportHostFailure(Platform& host, std::string_view name, const Status& failure) {
  HostText line;
  NameTheFile(host, name, &line);
  line.Append(ReasonOf(failure));
  host.ReportLine(line.view());
}

void ReportFileProblem(Platform& host, std::string_view name, std::string_view reason) {
  HostText line;
  NameTheFile(host, name, &line);
  line.Append(reason);
  host.ReportLine(line.view());
}

void ReportLaunchFailure(Platform& host, std::string_view program, const Status& failure) {
  // A name without a host path is told like any file's; otherwise the host's words name the
  // host program that could not be run (BIMODEM.COM, or the launcher it is run through).
  if (failure == Status::kUnmapped) {
    // ReportHostFailure writes a stamp of its own, so this path returns before a second line is
    // started.
    ReportHostFailure(host, program, failure);
    return;
  }
  HostText line;
  StartReport(host, &line);
  line.Append("could not run ");
  line.Append(failure.words());
  host.ReportLine(line.view());
}

// Carries no stamp, so that a program can put its own start in front. The word is added as given:
// the caller must have made it fit to show.
HostText UnknownOptionWords(std::string_view program, std::string_view shown_word) {
  HostText words;
  words.Assign("unknown option \"");
  words.Append(shown_word);
  words.Append("\"; nothing was done (see ");
  words.Append(program);
  words.Append(" --help)");
  return words;
}

void ReportUnknownOption(Platform& host, std::string_view word) {
  HostText line;
  StartReport(host, &line);
  line.Append(UnknownOptionWords("kovarn", OnConsole(host, word)).view());
  host.ReportLine(line.view());
}

std::string_view FailureWords(Status::Kind kind) {
  // There is no default label, so a compiler can warn when a new kind is not listed. The return
  // behind the switch covers a value outside the listed kinds.
  switch (kind) {
    case Status::kNotFound:
    case Status::kNoMatch: return "missing";
    case Status::kDirectory: return "a directory";
    case Status::kReadOnly: return "read-only";
    case Status::kUnmapped: return "drive not mapped";
    case Status::kNotSupported: return "cannot be locked on this file system";
    case Status::kBusy: return "in use by another node";
    case Status::kOk:
    case Status::kIoError:
    case Status::kShortRead: return "failed";
  }
  return "failed";
}

std::string_view ReasonOf(const Status& failure) {
  // The host's words win even where the kind has a word of its own: "missing" is told for
  // kNotFound only if the host gave none.
  return failure.words().empty() ? FailureWords(failure.kind()) : failure.words();
}

}  // namespace kovarn
