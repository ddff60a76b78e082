// The commands that change the text of the document.
#pragma once

#include <cstdint>

void type_char(uint8_t ch);
void insert_tab();
void backspace();
void join_with_previous();
void delete_char();
void delete_to_line_start();
void delete_to_end_of_line();
void split_line();
void delete_line();
