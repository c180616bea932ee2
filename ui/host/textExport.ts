// Saving a text to a file the user picks, and copying a text to the clipboard: the two ways a
// text leaves the program, shared by every export.

import { type FileFilter, saveFileDialog } from './bridge';
import { runCommand } from './commands/command';
import { libraryCommands } from './commands/library';

/**
 * Asks for a path in the save dialog and writes the text there. Answers the path, or null when
 * the dialog was cancelled; rejects with the dialog's or the core's text when either fails.
 */
export async function saveTextFile(contents: string, dialog: { defaultName: string; filters: FileFilter[] }): Promise<string | null> {
  const path = await saveFileDialog(dialog);
  if (path === null) return null;
  await runCommand(libraryCommands.writeTextExport, { path, contents });
  return path;
}

export function copyText(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}
