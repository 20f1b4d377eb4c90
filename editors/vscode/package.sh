#!/bin/sh
# package.sh - makes tavrik-2.0.0.vsix of this folder, to install with "code --install-extension".
# Fetching the client library (vscode-languageclient) and the packaging tool (@vscode/vsce) needs the
# npm registry; the packing itself then runs offline.
set -eu
cd "$(dirname "$0")"
npm install --no-audit --no-fund --omit=dev --loglevel=error
npx --yes @vscode/vsce@2 package --allow-missing-repository --skip-license
