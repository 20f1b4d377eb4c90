// Definitions of the global assembler state declared in state.h, and its reset to program start.
#include "state.h"

#include <cstring>

#include "driver/build_options.h"
#include "driver/depend.h"
#include "driver/source.h"
#include "graphics/pcx.h"
#include "macros/functions.h"
#include "macros/macros.h"
#include "symbols/symbols.h"

int listing_level = 2;
int macro_listing_option = 0;
int header_enabled = 1;
int segment_report_mode = 0;
char input_name[FILE_NAME_SIZE];
char output_name[FILE_NAME_SIZE];
char listing_name[FILE_NAME_SIZE];
int current_pass = 0;
int error_count = 0;
int stop_assembly = 0;

char line_buffer[LINE_BUFFER_SIZE];
char include_dirs[MAX_INCLUDE_DIRS][FILE_NAME_SIZE];
int include_depth = 0;
int line_number = 0;

int listing_requested = 0;
int listing_enabled = 0;
int macro_listing = 0;
FILE* listing_file = nullptr;
int line_location = -1;
int bytes_per_row = 3;
int line_detail_level = 1;
int continued_lines = 0;
char first_line_copy[LINE_BUFFER_SIZE];
int last_reported_depth = -1;

keyword_entry* keyword_hash[HASH_SIZE];
int current_kind = 0;
int current_code = 0;
int current_variant = 0;

int cond_open = 0;
int cond_depth = 0;
int cond_skipping = 0;
uint8_t cond_outer_live[MAX_COND_DEPTH + 1];
uint8_t cond_was_false[MAX_COND_DEPTH + 1];
int in_if_expression = 0;

symbol_entry* symbol_hash[HASH_SIZE];
char symbol_name[MAX_NAME_LENGTH + 2];
symbol_entry* line_label = nullptr;
symbol_entry* scope_label = nullptr;

int32_t expr_value = 0;
int expr_undefined = 0;
symbol_entry* expr_symbol = nullptr;
int expr_symbol_count = 0;
const char* expr_cursor = nullptr;
int function_depth = 0;
const char* cursor_stack[MAX_FUNCTION_DEPTH + 1];

macro_record* macro_table[HASH_SIZE];
int recording_macro = 0;
int expanding_macro = 0;
macro_record* current_macro = nullptr;
macro_line* next_body_line = nullptr;
int macro_level = 0;
char macro_args[MAX_MACRO_LEVEL + 1][MAX_ARGUMENTS][ARGUMENT_SIZE];
macro_frame macro_stack[MAX_MACRO_LEVEL + 1];
int macro_call_count = 0;
int current_call_number = 0;

function_record* function_table[HASH_SIZE];
function_record* current_function = nullptr;
char function_arguments[MAX_FUNCTION_DEPTH + 1][MAX_ARGUMENTS][ARGUMENT_SIZE];

uint8_t rom_image[ROM_SIZE];
uint8_t byte_map[ROM_SIZE];
int current_section = SECTION_CODE;
int current_bank = 0;
int current_page = 7;
int location_counter = 0;
int max_bank = 0;
int section_saved_bank[4];
int bank_location[4][BANK_SLOTS];
int bank_page[4][BANK_SLOTS];
symbol_entry* bank_scope_label[4][BANK_SLOTS];
char bank_names[BANK_COUNT][STRING_SIZE];
int zp_high_water = 0;
int bss_high_water = 0x200;

int32_t rs_counter = 0;

int32_t prg_count = 0;
int32_t chr_count = 0;
uint8_t ines_flags6 = 0;
uint8_t ines_flags7 = 0;

uint8_t* picture_pixels = nullptr;
int picture_width = 0;
int picture_height = 0;
char picture_name[FILE_NAME_SIZE];
uint8_t tile_data[16];

void reset_global_state() {
    close_all_sources();
    reset_line_budget();
    if (listing_file) fclose(listing_file);
    listing_file = nullptr;
    free_symbols();
    free_macros();
    free_functions();
    free_picture();
    free_dependencies();
    reset_build_options();

    listing_level = 2;
    macro_listing_option = 0;
    header_enabled = 1;
    segment_report_mode = 0;
    input_name[0] = output_name[0] = listing_name[0] = 0;
    current_pass = error_count = stop_assembly = 0;
    memset(include_dirs, 0, sizeof include_dirs);
    include_depth = 0;
    line_number = 0;
    listing_requested = listing_enabled = macro_listing = 0;
    line_location = -1;
    bytes_per_row = 3;
    line_detail_level = 1;
    continued_lines = 0;
    last_reported_depth = -1;
    memset(keyword_hash, 0, sizeof keyword_hash);
    current_kind = current_code = current_variant = 0;
    cond_open = cond_depth = cond_skipping = in_if_expression = 0;
    symbol_name[0] = 0;
    line_label = scope_label = nullptr;
    expr_value = 0;
    expr_undefined = 0;
    expr_symbol = nullptr;
    expr_symbol_count = 0;
    expr_cursor = nullptr;
    function_depth = 0;
    recording_macro = expanding_macro = 0;
    current_macro = nullptr;
    next_body_line = nullptr;
    macro_level = macro_call_count = current_call_number = 0;
    current_function = nullptr;
    current_section = SECTION_CODE;
    current_bank = 0;
    current_page = 7;
    location_counter = 0;
    max_bank = 0;
    memset(bank_names, 0, sizeof bank_names);
    zp_high_water = 0;
    bss_high_water = 0x200;
    rs_counter = 0;
    prg_count = chr_count = 0;
    ines_flags6 = ines_flags7 = 0;
}
