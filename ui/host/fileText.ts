// A chosen file's text. `Blob.text()` decodes the whole file in one task (about 90 ms for a
// 3 MB match file), during which the window draws nothing; read as a stream, it is decoded a
// piece at a time, with the page free between pieces. The text is the same: UTF-8, a leading
// byte-order mark dropped, a byte that is no UTF-8 read as U+FFFD.

export async function readFileText(file: Blob): Promise<string> {
  const reader = file.stream().pipeThrough(new TextDecoderStream()).getReader();
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text;
    text += value;
  }
}
