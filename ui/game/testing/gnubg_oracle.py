# Runs inside GNU Backgammon (gnubg -t -q -p gnubg_oracle.py) and answers a corpus of questions
# with gnubg's own position IDs, match IDs and legal plays. The request and answer files are
# named by the environment: KR_ORACLE_IN and KR_ORACLE_OUT (JSON).
import json
import os

import gnubg


def own_arrays(slots, side):
    """A side's checkers on its own points 1 to 24 and its bar, as gnubg lays a board out."""
    counts = [0] * 25
    for point in range(1, 25):
        slot = point if side == 'bottom' else 25 - point
        owner, count = slots[slot]
        if owner == side:
            counts[point - 1] = count
    bar_owner, bar_count = slots[25 if side == 'bottom' else 0]
    if bar_owner == side:
        counts[24] = bar_count
    return counts


def other(side):
    return 'top' if side == 'bottom' else 'bottom'


def start_game():
    gnubg.command('new game')


# Each set-up and move lengthens the game record, and gnubg slows down as it grows; a new game
# every few dozen of them keeps it short.
MOVES_PER_GAME = 40


def plays_for(position_id, die1, die2):
    """Every legal play gnubg lists, each with the board it leaves (mover's and opponent's)."""
    def set_up(moves_made):
        if moves_made % MOVES_PER_GAME == 0:
            start_game()
        gnubg.command('set board ' + position_id)
        gnubg.command('set dice %d %d' % (die1, die2))

    set_up(0)
    answers = []
    for made, hint in enumerate(gnubg.hint(100000)['hint'], start=1):
        gnubg.command('move ' + hint['move'])
        mover, opponent = gnubg.board()
        answers.append([hint['move'], list(opponent), list(mover)])
        # A play that bears off the last checker ends the game.
        set_up(0 if sum(mover) == 0 else made)
    return answers


def main():
    with open(os.environ['KR_ORACLE_IN']) as source:
        request = json.load(source)
    gnubg.command('set player 0 human')
    gnubg.command('set player 1 human')
    gnubg.command('set automatic game off')
    # Every play is listed whatever the evaluation; the quickest one will do.
    gnubg.command('set evaluation chequerplay evaluation plies 0')
    gnubg.command('set evaluation chequerplay evaluation prune on')

    positions = []
    for question in request['positions']:
        side = question['side']
        board = (tuple(own_arrays(question['slots'], other(side))), tuple(own_arrays(question['slots'], side)))
        position_id = gnubg.positionid(board)
        decoded = gnubg.positionfromid(question['ourId'])
        answer = {'id': position_id, 'decoded': [list(decoded[0]), list(decoded[1])]}
        if question['plays']:
            answer['rolls'] = [plays_for(position_id, d1, d2) for d1, d2 in question['rolls']]
        positions.append(answer)

    matches = []
    for m in request['matches']:
        cube = gnubg.cubeinfo(m['cube'], m['owner'], m['move'], m['matchLength'],
                              (m['bottomScore'], m['topScore']), m['crawford'], 0)
        decider = m['move'] ^ m['doubled']
        info = gnubg.posinfo(decider, 0, m['doubled'], 1, (m['die1'], m['die2']))
        matches.append(gnubg.matchid(cube, info))

    with open(os.environ['KR_ORACLE_OUT'], 'w') as sink:
        json.dump({'positions': positions, 'matches': matches}, sink)


main()
