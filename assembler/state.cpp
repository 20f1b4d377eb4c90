// Definitions of the shared assembler state declared in state.h, with their start values.
#include "state.h"

int current_pass = 0;
int error_count = 0;
int stop_assembly = 0;

char line_buffer[LINE_BUFFER_SIZE];
int line_number = 0;
long line_serial = 0;
int recording_macro = 0;
int expanding_macro = 0;
int cond_open = 0;

int listing_level = DEFAULT_LISTING_LEVEL;
int macro_listing_option = 0;
int listing_requested = 0;
int listing_enabled = 0;
int macro_listing = 0;
// The idle value is -1 because 0 is a valid offset; while it is -1, '*' in an expression takes
// location_counter instead.
int line_location = -1;

char symbol_name[MAX_NAME_LENGTH + 2];
symbol_entry* line_label = nullptr;
symbol_entry* scope_label = nullptr;

int32_t expr_value = 0;
int expr_undefined = 0;

int current_section = SECTION_CODE;
int current_bank = 0;
int current_page = START_PAGE;
int location_counter = 0;
// Also 0 before any output, so the header check, which takes max_bank + 1, counts one bank even
// then.
int max_bank = 0;
