// The folder where the driver spools the pages its page filters hold back,
// as the spooler sees it: which folder a printer's jobs use, the spool
// files a job left behind when it was killed, and the real reason when the
// driver cannot spool there.
//
// A spool file's name carries the id of the process that made it:
// "<page>-p<process>-<random>.<extension>" (extensions rpg, rft, cpg, cft,
// dpg, dft, pg, fnt). A file of that form whose process is gone belongs to
// no job any more: the next job removes it. A file of a process that still
// runs is never touched, nor any file of another form.
#pragma once

#include "engine/ddi.h"

#include <string>

namespace spool {

// The host path of the folder the printer's jobs spool to: the printer's
// TempDirectoryLocation when the engine maps it, else the spooler's own
// folder of the store. Empty when neither can be told.
std::string folderOf(HANDLE printer);

// The process id a spool file's name carries; 0 when the name is not one
// of a spool file.
long ownerOf(const char* name);

// The process id of a name that ends, from `at`, in "<process>-" and six
// characters (as mkstemp and mkdtemp make them); 0 when it does not.
long processOfNameEnd(const std::string& name, std::size_t at);

// Removes the spool files in `folder` whose process is gone; answers how
// many were removed.
int sweepOrphans(const std::string& folder);

// Removes the regular files in `folder` whose name `owner` gives a process
// id (0: not one of ours) of a process that is certainly gone; answers how
// many were removed. Spool files and a job's temporary output are swept so.
int sweepFilesOfGoneProcesses(const std::string& folder, long (*owner)(const char* name));

// Remembers `folder` (at most a few) so that a SIGTERM, SIGINT or SIGHUP
// removes this process's spool files there before the process ends.
void watchFolder(const std::string& folder);
// Remembers the file a job's stream is written to until it takes the
// output's place, so that those signals remove it too; unwatchOutput forgets it.
void watchOutput(const std::string& path);
void unwatchOutput();
// Installs that handling (once).
void removeOwnFilesOnSignal();

// Why the driver cannot spool into `folder`, in words for the user ("" when
// the folder looks usable: it is a writable folder with room).
std::string unusableReason(const std::string& folder);
// When a page could not be spooled into a usable folder: the disk that holds
// it, with the room left on it, or the file-size limit qvprint runs under
// when one is set ("" when that cannot be told).
std::string roomReason(const std::string& folder);
// The file-size limit qvprint runs under, in words for the user ("the
// file-size limit qvprint runs under (ulimit -f: 1 KB)"); "" when none is
// set.
std::string fileSizeLimit();
// The open files a job may need at once: its standard streams, the job,
// its output and the stream beside it, the store's files, a font or an
// image being read and the few spooled pages the driver keeps open.
constexpr unsigned kLeastOpenFiles = 20;
// Makes sure qvprint may open kLeastOpenFiles files (raising the soft
// limit up to the hard one); "" when it may, else the reason in words.
// Under a lower limit an open fails somewhere in the job, and the file it
// was for would be called missing or damaged.
std::string roomForOpenFiles();
// The limit of open files qvprint runs under, in words for the user
// ("qvprint may have 64 files open at once: ulimit -n"); "" when none.
std::string openFilesLimit();

// Whether the job met the limit of open files: an open of the engine's (a
// stored file or a printer's folder, a file the driver opened, a module, a
// font; QVEng_DescriptorShortage) or of qvprint's own (noteOpenFailure)
// failed with EMFILE or ENFILE. Such a file is not missing or damaged, and
// the printer is not to be made anew: the messages say so.
bool descriptorsRanOut();
// Notes an open of qvprint's own that failed with `error`.
void noteOpenFailure(int error);
// Whether fewer descriptors are free than a lookup in the font
// configuration opens at once (a folder and a file in it, a file it
// includes): fontconfig leaves out what it cannot open without a word its
// caller sees, so a family it could not find then may be there. Noted as
// a shortage when so.
bool fewDescriptorsLeft();
// "too many files were open (qvprint may have 20 files open at
// once: ulimit -n)", as error 4 says it.
std::string tooManyOpenFiles();
// Why an open of qvprint's own failed with `error`, in words for the user:
// tooManyOpenFiles() for EMFILE and ENFILE (noted for descriptorsRanOut),
// else the system's text of the error.
std::string whyNotOpened(int error);

}  // namespace spool
