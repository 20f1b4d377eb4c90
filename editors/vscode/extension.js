// The client side of the tavrik extension: starts tavrik-lsp for tavrik sources and hands it the
// root file named in the settings.
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const settings = vscode.workspace.getConfiguration('tavrik');
  const command = settings.get('serverPath') || 'tavrik-lsp';
  const root = settings.get('root') || '';
  const server = { command, args: ['--stdio'], transport: TransportKind.stdio };
  client = new LanguageClient('tavrik', 'tavrik language server', { run: server, debug: server }, {
    documentSelector: [{ scheme: 'file', language: 'tavrik' }],
    initializationOptions: root ? { root } : {},
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/*.{asm,inc,ASM,INC}') },
  });
  context.subscriptions.push({ dispose: () => client && client.stop() });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
