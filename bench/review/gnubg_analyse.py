# Runs inside GNU Backgammon (gnubg -t -q -p gnubg_analyse.py): imports a match file and times
# gnubg's own `analyse match` at 2 plies (checker play and cube) with KR_THREADS threads. The
# evaluation filters are gnubg's defaults for analysis. KR_MATCH names the .mat file, KR_OUT the
# answer file (JSON: the seconds the analysis took, and the processor seconds of all its threads).
import json
import os
import time

import gnubg

gnubg.command('set threads %d' % int(os.environ['KR_THREADS']))
gnubg.command('set display off')
gnubg.command('set confirm new off')
for player in (0, 1):
    gnubg.command('set player %d human' % player)
gnubg.command('set analysis chequerplay evaluation plies 2')
gnubg.command('set analysis cubedecision evaluation plies 2')
gnubg.command('import mat "%s"' % os.environ['KR_MATCH'])
started = time.time()
started_cpu = time.process_time()
gnubg.command('analyse match')
took = time.time() - started
with open(os.environ['KR_OUT'], 'w') as out:
    json.dump({'seconds': took, 'cpuSeconds': time.process_time() - started_cpu}, out)
