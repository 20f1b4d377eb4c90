// The language server's state and its handling of JSON-RPC messages, apart from any input or output:
// messages go in as bodies, replies and notifications come out in the outbox.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"

struct open_document {
    std::string uri;
    std::string path;                     // absolute path for a file: URI, else ""
    std::string text;
    long version = 0;
};

struct lsp_server {
    bool initialized = false;             // initialize was answered
    bool shutdown_requested = false;      // shutdown was answered; only exit is taken now
    bool exit_requested = false;          // exit arrived: the process ends with exit_code
    int exit_code = 1;                    // 0 when exit followed shutdown
    std::string workspace_root;           // absolute folder of the workspace, or ""
    std::string root_option;              // the root file named in initializationOptions, or ""
    std::vector<std::string> options;     // command-line words from initializationOptions
    std::map<std::string, open_document> documents;   // by URI
    std::map<std::string, analysis_result> results;   // the last run of each root, by root path
    std::set<std::string> dirty_roots;    // roots to assemble again before the next answer
    std::set<std::string> published;      // URIs whose last published list was not empty
    std::vector<std::string> outbox;      // JSON bodies to send, in order
    long runs = 0;                        // assemblies run so far
    long line_budget = ANALYSIS_LINE_BUDGET; // lines one run may fetch
};

// Handles one message body (a request, a notification or garbage).
void server_handle(lsp_server& server, const std::string& body);

// Answers a header block that the reader refused.
void server_bad_header(lsp_server& server, const std::string& reason);

// Runs the assemblies that edits asked for and publishes their diagnostics. Called when no input
// is waiting, and before any request that reads the results.
void server_update(lsp_server& server);

// The absolute path of a file: URI ("" for any other), and the URI of an absolute path.
std::string uri_to_path(const std::string& uri);
std::string path_to_uri(const std::string& path);
