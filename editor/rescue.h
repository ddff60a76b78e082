// The last chance for a changed document when the editor is ended from
// outside: the terminal hung up (SIGHUP) or the system is shutting down
// (SIGTERM).
#pragma once

// When the document was changed since it was loaded or last saved, writes
// it in the document format to the host file named like the document's with
// ".save" appended ("orv.save" in the current directory for an unnamed
// document, or when the document's directory takes no file), never over an
// existing file: "NAME.save.1", "NAME.save.2" ... instead. One line on
// standard error names the file (or says why none could be written); after
// a hang-up it is written only when standard error is not that terminal.
// Called by the terminal backend in normal context; the program then ends.
void rescue_document(int signal);
