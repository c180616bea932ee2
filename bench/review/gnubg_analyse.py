# Runs inside GNU Backgammon (gnubg -t -q -p gnubg_analyse.py): imports a match file and times
# gnubg's own `analyse match` at 2 plies (checker play and cube) with KR_THREADS threads. The
# checker-play filter is set to the one gnubg_engine.py asks for (which is gnubg's default for
# analysis), so that the analysis and the engine the program grades with look at the same plays.
# KR_MATCH names the .mat file, KR_OUT the answer file (JSON: the seconds the analysis took, the
# processor seconds of all its threads, and what the analysis found: each player's error totals
# from gnubg's match statistics and each checker play's error, game by game).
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
for ply in (1, 2):
    gnubg.command('set analysis movefilter %d 0 0 16 0.32' % ply)
gnubg.command('import mat "%s"' % os.environ['KR_MATCH'])
started = time.time()
started_cpu = time.process_time()
gnubg.command('analyse match')
took = time.time() - started
took_cpu = time.process_time() - started_cpu


CUBE_ERRORS = ('missed-double-below-cp', 'missed-double-above-cp', 'wrong-double-below-dp', 'wrong-double-above-tg', 'wrong-take', 'wrong-drop')


def totals(stats):
    """
    Each player's checker-play and cube error totals in equity (EMG), as the statistics give
    them, and the sum of the cube errors the statistics list by kind (missed doubles, wrong
    doubles, takes and passes), which can differ from their cube total.
    """
    return {
        side: {
            'checker': stats[side]['moves']['error-skill'],
            'cube': stats[side]['cube']['error-skill'],
            'cubeByKind': sum(stats[side]['cube']['err-%s-skill' % kind] for kind in CUBE_ERRORS),
        }
        for side in ('X', 'O')
    }


def checker_plays(records):
    """Each checker play's player, dice and error (the best play's equity less the one made's)."""
    plays = []
    for record in records:
        if record.get('action') != 'move':
            continue
        analysis = record.get('analysis') or {}
        moves, made = analysis.get('moves'), analysis.get('imove')
        error = None if not moves or made is None else moves[0]['score'] - moves[made]['score']
        plays.append({'player': record['player'], 'dice': record.get('dice'), 'error': error})
    return plays


match = gnubg.match(analysis=1, boards=0, statistics=1)
info = match['match-info']
with open(os.environ['KR_OUT'], 'w') as out:
    json.dump({
        'seconds': took,
        'cpuSeconds': took_cpu,
        'players': {side: info[side]['name'] for side in ('X', 'O')},
        'totals': totals(match['stats']),
        'games': [{'totals': totals(game['stats']), 'plays': checker_plays(game['game'])} for game in match['games']],
    }, out)
