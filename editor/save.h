// Saving the document with a .BAK backup, and leaving the editor.
#pragma once

enum class save_result {
    saved,      // the document is on disk under file_name
    cancelled,  // the name was emptied: nothing was written
    failed,     // nothing on disk changed; the user was told why
};

void save_command();
save_result save_document();
void confirm_exit();
[[noreturn]] void sign_off();
