# Runs inside GNU Backgammon (started by gnubg_engine.sh) and answers the engine protocol's
# framed JSON-RPC requests with gnubg's own evaluations: `describe`, `evaluatePosition`,
# `evaluateMoves` (gnubg's hint, every legal play ranked) and `evaluateCube` (its cubeful
# evaluation before the roll). One thread of gnubg per process, so that a pool of N of these
# has the parallelism of gnubg's `set threads N`.
#
# The checker-play filter is the one gnubg's `analyse` uses by default (`show analysis`: up to
# 16 more 0-ply moves within 0.32 for 1 and 2 plies), so that each request costs what gnubg pays
# for the same move in its own match analysis. The evaluation cache keeps gnubg's default size
# (524288 positions), as the analysis it is compared with does: a larger one saved nothing.
#
# Environment: KR_GNUBG_BUSY_DIR, when set, names a folder where each process appends one line
# per request, "start end cpu method": its start and end in seconds of the wall clock, the
# processor seconds it took and its method, so that a benchmark can tell how much of a run its engines were busy and how
# much evaluating they did, which a loaded machine changes less than the time.
# KR_GNUBG_PLY_DEPTHS says what each ranked play's PlyDepth tells: "gnubg" (the default) the
# plies gnubg looked at it with, "level" the level asked for every play (so the program takes
# every figure as it comes and asks nothing more), "none" nothing (so it asks about every play
# made that is not the best).
import json
import os
import sys
import time

import gnubg

REQUESTS = os.fdopen(3, 'rb', buffering=0)
ANSWERS = os.fdopen(4, 'wb', buffering=0)

LEVELS = [
    {'id': '0ply', 'kind': 'ply', 'plyDepth': 0, 'displayName': 'gnubg 0-ply'},
    {'id': '1ply', 'kind': 'ply', 'plyDepth': 1, 'displayName': 'gnubg 1-ply'},
    {'id': '2ply', 'kind': 'ply', 'plyDepth': 2, 'displayName': 'gnubg 2-ply'},
]
PLIES = {level['id']: level['plyDepth'] for level in LEVELS}
DESCRIPTION = {
    'engine': {'family': 'gnubg', 'name': 'GNU Backgammon (bench)', 'version': '1.07'},
    'conventions': {'plyBase': 0},
    'levels': LEVELS,
}

busy_dir = os.environ.get('KR_GNUBG_BUSY_DIR')
ply_depths = os.environ.get('KR_GNUBG_PLY_DEPTHS', 'gnubg')
busy_log = open(os.path.join(busy_dir, '%d.busy' % os.getpid()), 'a', buffering=1) if busy_dir else None


def read_frame():
    """One frame's body, or None at the end of the input."""
    length = None
    while True:
        line = b''
        while not line.endswith(b'\n'):
            byte = REQUESTS.read(1)
            if not byte:
                return None
            line += byte
        text = line.decode('ascii').strip()
        if text == '':
            if length is not None:
                break
            continue
        name, _, value = text.partition(':')
        if name.strip().lower() == 'content-length':
            length = int(value.strip())
    body = b''
    while len(body) < length:
        chunk = REQUESTS.read(length - len(body))
        if not chunk:
            return None
        body += chunk
    return body


def write_frame(message):
    body = json.dumps(message, separators=(',', ':'), sort_keys=True).encode('utf-8')
    ANSWERS.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)


class Failure(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


current_plies = None


def use_level(params):
    global current_plies
    level = params.get('level')
    if level not in PLIES:
        raise Failure(-32602, 'Invalid params: unknown level %r' % (level,))
    plies = PLIES[level]
    if plies != current_plies:
        gnubg.command('set evaluation chequerplay evaluation plies %d' % plies)
        gnubg.command('set evaluation cubedecision evaluation plies %d' % plies)
        current_plies = plies


ID_CHARACTERS = set('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/')


def set_position(params, dice=None):
    for key, size in (('positionId', 14), ('matchId', 12)):
        value = params.get(key)
        if not isinstance(value, str) or len(value) != size or not set(value) <= ID_CHARACTERS:
            raise Failure(-32602, 'Invalid params: %s missing' % key)
    gnubg.command('set matchid ' + params['matchId'])
    gnubg.command('set board ' + params['positionId'])
    # gnubg keeps the position it had when it refuses one.
    if gnubg.positionid(gnubg.board()) != params['positionId']:
        raise Failure(-32602, 'Invalid params: gnubg refused position %s' % params['positionId'])
    if dice is not None:
        gnubg.command('set dice %d %d' % dice)


def dice_of(params):
    dice = (params.get('die1'), params.get('die2'))
    if not all(isinstance(die, int) and 1 <= die <= 6 for die in dice):
        raise Failure(-32602, 'Invalid params: die1 and die2 must be 1 to 6')
    return dice


def evaluate_moves(params):
    use_level(params)
    set_position(params, dice_of(params))
    alternatives = []
    for rank, hint in enumerate(gnubg.hint(100000)['hint'], start=1):
        win, win_gammon, win_bg, lose_gammon, lose_bg = hint['details']['probs']
        alternative = {
            'Rank': rank, 'MoveNotation': hint['move'], 'Equity': hint['equity'],
            'ErrorVsBest': max(0.0, -hint['eqdiff']), 'WinProb': win, 'WinGammon': win_gammon,
            'WinBackgammon': win_bg, 'LoseGammon': lose_gammon, 'LoseBackgammon': lose_bg,
        }
        # The filter looks at the plays it ranks low at fewer plies than the best.
        if ply_depths == 'gnubg':
            alternative['PlyDepth'] = hint['context']['plies']
        elif ply_depths == 'level':
            alternative['PlyDepth'] = PLIES[params['level']]
        alternatives.append(alternative)
    return {'Alternatives': alternatives}


def evaluate_cube(params):
    use_level(params)
    set_position(params)
    _optimal, no_double, take, drop, _advice, text = gnubg.cfevaluate()
    doubles = text.startswith('Double') or text.startswith('Redouble')
    return {
        'NoDoubleEquity': no_double, 'TakeEquity': take, 'DropEquity': drop,
        'DoubleTakeGain': take - no_double, 'DoubleDropGain': drop - no_double,
        'RecommendedAction': 1 if doubles else 0, 'TooGoodToDouble': 'Too good' in text,
    }


def evaluate_position(params):
    use_level(params)
    set_position(params)
    win, win_gammon, win_bg, lose_gammon, lose_bg, equity = gnubg.evaluate()
    cubeful = gnubg.cfevaluate()[0]
    return {
        'Equity': equity, 'CubefulEquity': cubeful, 'WinProb': win, 'WinGammon': win_gammon,
        'WinBackgammon': win_bg, 'LoseGammon': lose_gammon, 'LoseBackgammon': lose_bg,
    }


METHODS = {
    'describe': lambda params: DESCRIPTION,
    'evaluateMoves': evaluate_moves,
    'evaluateCube': evaluate_cube,
    'evaluatePosition': evaluate_position,
}


def answer(request):
    method = request.get('method')
    params = request.get('params') or {}
    if method not in METHODS:
        raise Failure(-32601, 'Method not found: %s' % method)
    if not isinstance(params, dict):
        raise Failure(-32602, 'Invalid params: params must be an object')
    return METHODS[method](params)


def main():
    gnubg.command('set threads 1')
    gnubg.command('set display off')
    gnubg.command('set automatic game off')
    gnubg.command('set player 0 human')
    gnubg.command('set player 1 human')
    gnubg.command('set confirm new off')
    gnubg.command('new match 1')
    for ply in (1, 2):
        gnubg.command('set evaluation movefilter %d 0 0 16 0.32' % ply)
    while True:
        body = read_frame()
        if body is None:
            return
        started = time.time()
        started_cpu = time.process_time()
        try:
            request = json.loads(body)
        except ValueError:
            write_frame({'error': {'code': -32700, 'message': 'Parse error'}, 'id': None, 'jsonrpc': '2.0'})
            continue
        reply = {'id': request.get('id'), 'jsonrpc': '2.0'}
        try:
            reply['result'] = answer(request)
        except Failure as failure:
            reply['error'] = {'code': failure.code, 'message': str(failure)}
        except Exception as error:  # gnubg refuses a position or a command
            reply['error'] = {'code': -32000, 'message': '%s: %s' % (type(error).__name__, error)}
        write_frame(reply)
        if busy_log:
            busy_log.write('%.6f %.6f %.6f %s\n' % (started, time.time(), time.process_time() - started_cpu, request.get('method')))


main()
