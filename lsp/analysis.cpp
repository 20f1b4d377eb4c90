// One assembly run inside the language server (to be joined to the core's seams).
#include "analysis.h"

#include "parse/line.h"
#include "state.h"

void analyse(const std::string& root, const buffer_map&, long, analysis_result& result) {
    result.root = root;
}

std::vector<std::string> keyword_names() {
    init_keywords();
    std::vector<std::string> names;
    for (const keyword_entry* head : keyword_hash)
        for (const keyword_entry* entry = head; entry; entry = entry->next) names.push_back(entry->name);
    return names;
}
