# Runs inside GNU Backgammon (gnubg -t -q -p gnubg_matches.py). For each job of the request it
# either lets gnubg play itself a match with a fixed seed, or imports a match text; either way
# it answers with gnubg's own export of the match as text and gnubg's match record.
# KR_MATCHES_IN names the request file, KR_MATCHES_OUT the answer file (both JSON).
import json
import os

import gnubg


def set_names(names):
    for player in (0, 1):
        gnubg.command('set player %d name %s' % (player, names[player]))


def play(job):
    for player in (0, 1):
        gnubg.command('set player %d gnubg' % player)
        gnubg.command('set player %d chequerplay evaluation plies 0' % player)
        gnubg.command('set player %d cubedecision evaluation plies 0' % player)
    gnubg.command('set seed %d' % job['seed'])
    gnubg.command('new match %d' % job['length'])
    # The export takes the names the players have now.
    set_names(job['names'])


def main():
    with open(os.environ['KR_MATCHES_IN']) as source:
        request = json.load(source)
    folder = os.path.dirname(os.environ['KR_MATCHES_OUT'])
    gnubg.command('set confirm new off')
    answers = []
    for index, job in enumerate(request['jobs']):
        if 'import' in job:
            # Human players, so that gnubg does not play on in an unfinished match.
            for player in (0, 1):
                gnubg.command('set player %d human' % player)
            gnubg.command('import mat "%s"' % job['import'])
        else:
            play(job)
        path = os.path.join(folder, 'export-%d.mat' % index)
        gnubg.command('export match mat "%s"' % path)
        with open(path) as text:
            answers.append({'text': text.read(), 'record': gnubg.match(0, 0, 0, 0)})
    with open(os.environ['KR_MATCHES_OUT'], 'w') as out:
        json.dump(answers, out)


main()
