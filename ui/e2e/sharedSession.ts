/**
 * The tests of a file share one program window. It is started before the first test that needs
 * it, never in a `beforeAll`: a start that fails there (a loaded machine can take longer than a
 * step's deadline) would leave the file's tests reported as skipped, where this way the test
 * fails with the reason. A test that fails may leave it gone: its program or driver ended, or
 * the test stopped it and failed before it started it again. The next test then starts it
 * again, so that the run names the one step that failed instead of every later test of the
 * file failing with a session that is no longer there.
 */
import { error } from 'selenium-webdriver';
import { type Session, withDeadline } from './harness';

/** The shared session if it still answers; otherwise a new one from `start`, the gone one ended. */
export async function sessionForNextTest(session: Session | undefined, start: () => Promise<Session>): Promise<Session> {
  if (session === undefined) return start();
  const gone = await whyGone(session);
  if (gone === null) return session;
  console.error(`the shared session was gone (${gone}): starting it again for the next test`);
  await session.stop().catch(() => undefined);
  return start();
}

/** Null while the window answers the driver; otherwise what its driver answered instead. */
async function whyGone(session: Session): Promise<string | null> {
  try {
    await withDeadline('the window to answer', session.driver.executeScript('return true'));
    return null;
  } catch (failure) {
    // A window showing its message dialog, or a page script that failed, still answered.
    if (failure instanceof error.UnexpectedAlertOpenError || failure instanceof error.JavascriptError) return null;
    return String(failure).split('\n')[0]!.slice(0, 300);
  }
}
