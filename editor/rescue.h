// The last chance for a changed document when the editor is ended from
// outside: the terminal hung up (SIGHUP) or the system is shutting down
// (SIGTERM).
#pragma once

// When the document was changed since it was loaded or last saved, writes
// it in the document format to the host file named like the document's with
// ".save" appended; where the document has no name or its folder takes no
// file, to "orv.save" in the working folder, else in the home folder, else
// in the temporary folder ($TMPDIR or /tmp). Never over an existing entry:
// "NAME.save.1", "NAME.save.2" ... instead. One line on standard error
// names the file written (or says why none could be written, with the
// reason the document's own folder gave); after a hang-up it is written
// only when standard error is not that terminal.
// Called by the terminal backend in normal context; the program then ends.
void rescue_document(int signal);
