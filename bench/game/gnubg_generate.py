# Times GNU Backgammon's scripted play generation (the hint list, every legal play of a roll)
# over a corpus of position IDs. Run inside gnubg: gnubg -t -q -p gnubg_generate.py, with the
# corpus named by KR_BENCH_IN and the figures written to KR_BENCH_OUT (JSON).
import json
import os
import time

import gnubg

ROLLS = [(high, low) for high in range(1, 7) for low in range(1, high + 1)]


def main():
    with open(os.environ['KR_BENCH_IN']) as source:
        position_ids = json.load(source)
    gnubg.command('set player 0 human')
    gnubg.command('set player 1 human')
    gnubg.command('set evaluation chequerplay evaluation plies 0')
    gnubg.command('set evaluation chequerplay evaluation prune on')
    plays = 0
    calls = 0
    seconds = 0.0
    for position_id in position_ids:
        # A fresh game keeps gnubg's game record short.
        gnubg.command('new game')
        for die1, die2 in ROLLS:
            gnubg.command('set board ' + position_id)
            gnubg.command('set dice %d %d' % (die1, die2))
            started = time.perf_counter()
            plays += len(gnubg.hint(100000)['hint'])
            seconds += time.perf_counter() - started
            calls += 1
    with open(os.environ['KR_BENCH_OUT'], 'w') as sink:
        json.dump({'plays': plays, 'calls': calls, 'seconds': seconds}, sink)


main()
