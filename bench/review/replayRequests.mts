/**
 * The requests a grading run sent (as `bareGrading.mts` writes them down) sent again, in their
 * order and with their keys, straight to N fresh engine processes over their pipes, with nothing
 * of the grading around them: each goes as soon as fewer requests are out than were out when
 * the run sent it, so that the replay keeps as many in flight as the run kept at each point (two
 * a process while turns remained to be claimed, one after).
 *
 *   KR_REPLAY=requests.json KR_ENGINE=command KR_PROCESSES=N npx tsx replayRequests.mts
 * It prints one line of JSON as `bareGrading.mts` does: the start and end (epoch ms), its own
 * processor seconds, and how many requests failed.
 */
import { readFileSync } from 'node:fs';
import { EnginePipes, type RecordedRequest } from './enginePipes.mts';

const requests = JSON.parse(readFileSync(process.env.KR_REPLAY!, 'utf8')) as RecordedRequest[];
const pipes = new EnginePipes(process.env.KR_ENGINE!, Number(process.env.KR_PROCESSES), process.env);

/** Sends the requests as places come free; resolves with how many failed. */
function replay(): Promise<number> {
  let next = 0;
  let out = 0;
  let failed = 0;
  return new Promise((done) => {
    const pump = () => {
      while (next < requests.length && out < requests[next]!.out) {
        const { method, params, key } = requests[next++]!;
        out++;
        pipes
          .request(method, params, key)
          .catch(() => failed++)
          .finally(() => {
            out--;
            if (next === requests.length && out === 0) done(failed);
            else pump();
          });
      }
    };
    if (requests.length === 0) done(0);
    else pump();
  });
}

try {
  await pipes.started('describe');
  const cpuBefore = process.cpuUsage();
  const from = performance.timeOrigin + performance.now();
  const failed = await replay();
  const to = performance.timeOrigin + performance.now();
  const cpu = process.cpuUsage(cpuBefore);
  console.log(JSON.stringify({ from, to, cpuSeconds: (cpu.user + cpu.system) / 1e6, failed }));
} finally {
  pipes.close();
}
