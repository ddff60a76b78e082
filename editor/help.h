// The help page of Alt-H.
#pragma once

void show_help();
