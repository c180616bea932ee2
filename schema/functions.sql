
-- Store functions ------------------------------------------------------------------------
-- The program reads and writes the store only through these. A match crosses as one JSON
-- document whose parts are lists of rows keyed by column name; values are read as text and
-- cast to the column's type, a JSON null or a missing key being SQL NULL unless a default
-- is named. Keys these functions do not name are ignored.

-- The 10-byte key of a 14-character position identifier, in the standard or the URL-safe
-- base64 alphabet.
CREATE OR REPLACE FUNCTION gnubg_position_key(p_position_id text) RETURNS bytea
LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT substring(decode(translate(p_position_id, '-_', '+/') || '==', 'base64') FROM 1 FOR 10)
$$;

-- The position identifier of a key: standard base64 without its padding.
CREATE OR REPLACE FUNCTION gnubg_position_id(p_key bytea) RETURNS text
LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT rtrim(encode(p_key, 'base64'), '=')
$$;

-- The stored match as one document, part by part: each function below gives the rows of one
-- part, in the document's order. The program reads them one after the other and writes the
-- document itself, which costs a fraction of building it here; `match_load` builds it here
-- from the same rows.
CREATE OR REPLACE FUNCTION match_part_match(p_match_id uuid) RETURNS SETOF match
LANGUAGE sql STABLE AS $$
  SELECT * FROM match WHERE id = p_match_id
$$;

CREATE OR REPLACE FUNCTION match_part_seats(p_match_id uuid)
RETURNS TABLE (name varchar(200), engine_id smallint, sort_order integer)
LANGUAGE sql STABLE AS $$
  SELECT p.name, p.engine_id, mp.sort_order
  FROM match_player mp JOIN player p ON p.id = mp.player_id
  WHERE mp.match_id = p_match_id ORDER BY mp.sort_order, p.name
$$;

CREATE OR REPLACE FUNCTION match_part_games(p_match_id uuid) RETURNS SETOF game
LANGUAGE sql STABLE AS $$
  SELECT * FROM game WHERE match_id = p_match_id ORDER BY game_id
$$;

-- The turns carry their position identifiers, not the keys behind them.
CREATE OR REPLACE FUNCTION match_part_turns(p_match_id uuid)
RETURNS TABLE (match_id uuid, game_id smallint, turn_no smallint, player boolean,
  cube_value_before smallint, cube_owner_before smallint, cube_value_after smallint,
  cube_owner_after smallint, die1 smallint, die2 smallint, dice_key integer,
  pips_bottom_before smallint, pips_top_before smallint, pips_bottom_after smallint,
  pips_top_after smallint, notation varchar(256), turn_started_at timestamptz,
  turn_duration_ms integer, gnubg_position_id varchar(14), gnubg_match_id varchar(12),
  is_illegal boolean, video_timestamp_ms integer, cube_action_id smallint, clock_event_id uuid,
  first_attempt_decision_id smallint, first_attempt_notation varchar(64),
  first_attempt_error_millipoints integer, gnubg_position_id_after text)
LANGUAGE sql STABLE AS $$
  SELECT t.match_id, t.game_id, t.turn_no, t.player, t.cube_value_before, t.cube_owner_before,
    t.cube_value_after, t.cube_owner_after, t.die1, t.die2, t.dice_key, t.pips_bottom_before,
    t.pips_top_before, t.pips_bottom_after, t.pips_top_after, t.notation, t.turn_started_at,
    t.turn_duration_ms, t.gnubg_position_id, t.gnubg_match_id, t.is_illegal,
    t.video_timestamp_ms, t.cube_action_id, t.clock_event_id, t.first_attempt_decision_id,
    t.first_attempt_notation, t.first_attempt_error_millipoints,
    gnubg_position_id(t.position_after)
  FROM turn t WHERE t.match_id = p_match_id ORDER BY t.game_id, t.turn_no
$$;

CREATE OR REPLACE FUNCTION match_part_turn_moves(p_match_id uuid) RETURNS SETOF turn_move
LANGUAGE sql STABLE AS $$
  SELECT * FROM turn_move WHERE match_id = p_match_id ORDER BY game_id, turn_no, move_no
$$;

CREATE OR REPLACE FUNCTION match_part_turn_evals(p_match_id uuid) RETURNS SETOF turn_eval
LANGUAGE sql STABLE AS $$
  SELECT * FROM turn_eval WHERE match_id = p_match_id ORDER BY game_id, turn_no, engine_id
$$;

CREATE OR REPLACE FUNCTION match_part_game_evals(p_match_id uuid) RETURNS SETOF game_eval
LANGUAGE sql STABLE AS $$
  SELECT * FROM game_eval WHERE match_id = p_match_id
  ORDER BY game_id, engine_id, is_top_player
$$;

CREATE OR REPLACE FUNCTION match_part_match_evals(p_match_id uuid) RETURNS SETOF match_eval
LANGUAGE sql STABLE AS $$
  SELECT * FROM match_eval WHERE match_id = p_match_id ORDER BY engine_id, is_top_player
$$;

-- The position-keyed rows of every engine come along, so the reader can switch engines
-- without analysing again: those of each position and match state a turn of the match
-- starts from.
CREATE OR REPLACE FUNCTION match_positions(p_match_id uuid)
RETURNS TABLE (position_before bytea, gnubg_match_id varchar(12))
LANGUAGE sql STABLE AS $$
  SELECT DISTINCT position_before, gnubg_match_id FROM turn WHERE match_id = p_match_id
$$;

CREATE OR REPLACE FUNCTION match_part_move_hints(p_match_id uuid)
RETURNS TABLE (gnubg_position_id text, gnubg_match_id varchar(12), die1 smallint,
  die2 smallint, evaluation_engine_id smallint, rank smallint, move_notation varchar(64),
  equity numeric(8,5), error_vs_best numeric(8,5), win_prob numeric(6,5),
  win_gammon numeric(6,5), win_backgammon numeric(6,5), lose_gammon numeric(6,5),
  lose_backgammon numeric(6,5), evaluated_utc timestamptz, plies smallint)
LANGUAGE sql STABLE AS $$
  SELECT gnubg_position_id(h.gnubg_position_id), h.gnubg_match_id, h.die1, h.die2,
    h.evaluation_engine_id, h.rank, h.move_notation, h.equity, h.error_vs_best, h.win_prob,
    h.win_gammon, h.win_backgammon, h.lose_gammon, h.lose_backgammon, h.evaluated_utc, h.plies
  FROM move_hint h
  JOIN match_positions(p_match_id) r
    ON r.position_before = h.gnubg_position_id AND r.gnubg_match_id = h.gnubg_match_id
  ORDER BY h.gnubg_position_id, h.evaluation_engine_id, h.plies, h.rank, h.gnubg_match_id,
    h.die1, h.die2
$$;

CREATE OR REPLACE FUNCTION match_part_cube_decisions(p_match_id uuid)
RETURNS TABLE (gnubg_position_id text, gnubg_match_id varchar(12), evaluation_engine_id smallint,
  take_equity numeric(8,5), drop_equity numeric(8,5), too_good_to_double boolean,
  evaluated_utc timestamptz, recommended_action_id smallint, plies smallint,
  cube_efficiency numeric(6,5), no_double_equity numeric(8,5), double_drop_gain numeric(8,5),
  double_take_gain numeric(8,5), our_win_prob numeric(6,5), our_gammon_prob numeric(6,5),
  our_backgammon_prob numeric(6,5), opp_win_prob numeric(6,5), opp_gammon_prob numeric(6,5),
  opp_backgammon_prob numeric(6,5))
LANGUAGE sql STABLE AS $$
  SELECT gnubg_position_id(c.gnubg_position_id), c.gnubg_match_id, c.evaluation_engine_id,
    c.take_equity, c.drop_equity, c.too_good_to_double, c.evaluated_utc,
    c.recommended_action_id, c.plies, c.cube_efficiency, c.no_double_equity,
    c.double_drop_gain, c.double_take_gain, c.our_win_prob, c.our_gammon_prob,
    c.our_backgammon_prob, c.opp_win_prob, c.opp_gammon_prob, c.opp_backgammon_prob
  FROM cube_decision c
  JOIN match_positions(p_match_id) r
    ON r.position_before = c.gnubg_position_id AND r.gnubg_match_id = c.gnubg_match_id
  ORDER BY c.gnubg_position_id, c.evaluation_engine_id, c.plies, c.gnubg_match_id
$$;

CREATE OR REPLACE FUNCTION match_part_position_evaluations(p_match_id uuid)
RETURNS TABLE (id uuid, gnubg_position_id text, gnubg_match_id varchar(12),
  evaluation_engine_id smallint, equity numeric(8,5), cubeful_equity numeric(8,5),
  win_prob numeric(6,5), win_gammon numeric(6,5), win_backgammon numeric(6,5),
  lose_gammon numeric(6,5), lose_backgammon numeric(6,5), evaluated_utc timestamptz,
  plies smallint)
LANGUAGE sql STABLE AS $$
  SELECT pe.id, gnubg_position_id(pe.gnubg_position_id), pe.gnubg_match_id,
    pe.evaluation_engine_id, pe.equity, pe.cubeful_equity, pe.win_prob, pe.win_gammon,
    pe.win_backgammon, pe.lose_gammon, pe.lose_backgammon, pe.evaluated_utc, pe.plies
  FROM position_evaluation pe
  JOIN match_positions(p_match_id) r
    ON r.position_before = pe.gnubg_position_id AND r.gnubg_match_id = pe.gnubg_match_id
  ORDER BY pe.gnubg_position_id, pe.evaluation_engine_id, pe.plies, pe.gnubg_match_id
$$;

-- At most one row.
CREATE OR REPLACE FUNCTION match_part_dice_transcript(p_match_id uuid)
RETURNS TABLE (scheme varchar(64), commitment_hash varchar(32), roll_hmac varchar(32),
  dice_per_roll smallint)
LANGUAGE sql STABLE AS $$
  SELECT scheme, commitment_hash, roll_hmac, dice_per_roll
  FROM match_dice_transcript WHERE match_id = p_match_id
$$;

-- The dice as a JSON list.
CREATE OR REPLACE FUNCTION match_part_dice_rolls(p_match_id uuid)
RETURNS TABLE (nonce integer, seat_one_commitment varchar(64), seat_two_commitment varchar(64),
  seat_one_entropy varchar(64), seat_two_entropy varchar(64), dice json)
LANGUAGE sql STABLE AS $$
  SELECT nonce, seat_one_commitment, seat_two_commitment, seat_one_entropy, seat_two_entropy,
    to_json(dice)
  FROM match_dice_roll WHERE match_id = p_match_id ORDER BY nonce
$$;

-- The stored match as one document, or NULL when no match has this id.
CREATE OR REPLACE FUNCTION match_load(p_match_id uuid) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT json_build_object(
    'cubeDecisions', coalesce((SELECT json_agg(x) FROM match_part_cube_decisions(m.id) x), '[]'),
    'diceRolls', coalesce((SELECT json_agg(x) FROM match_part_dice_rolls(m.id) x), '[]'),
    'diceTranscript', (SELECT to_json(x) FROM match_part_dice_transcript(m.id) x),
    'gameEvals', coalesce((SELECT json_agg(x) FROM match_part_game_evals(m.id) x), '[]'),
    'games', coalesce((SELECT json_agg(x) FROM match_part_games(m.id) x), '[]'),
    'match', to_json(m),
    'matchEvals', coalesce((SELECT json_agg(x) FROM match_part_match_evals(m.id) x), '[]'),
    'moveHints', coalesce((SELECT json_agg(x) FROM match_part_move_hints(m.id) x), '[]'),
    'positionEvaluations',
      coalesce((SELECT json_agg(x) FROM match_part_position_evaluations(m.id) x), '[]'),
    'seats', coalesce((SELECT json_agg(x) FROM match_part_seats(m.id) x), '[]'),
    'turnEvals', coalesce((SELECT json_agg(x) FROM match_part_turn_evals(m.id) x), '[]'),
    'turnMoves', coalesce((SELECT json_agg(x) FROM match_part_turn_moves(m.id) x), '[]'),
    'turns', coalesce((SELECT json_agg(x) FROM match_part_turns(m.id) x), '[]'))::jsonb
  FROM match_part_match(p_match_id) m
$$;

-- Removes a match and its children, children first. Players and the position-keyed rows
-- stay. A child table added to the schema must join this list.
CREATE OR REPLACE FUNCTION match_delete(p_match_id uuid) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM app_local_stale_figures WHERE match_id = p_match_id;
  DELETE FROM app_local_kept_grading WHERE match_id = p_match_id;
  DELETE FROM match_dice_roll WHERE match_id = p_match_id;
  DELETE FROM match_dice_transcript WHERE match_id = p_match_id;
  DELETE FROM turn_eval WHERE match_id = p_match_id;
  DELETE FROM turn_move WHERE match_id = p_match_id;
  DELETE FROM turn WHERE match_id = p_match_id;
  DELETE FROM match_eval WHERE match_id = p_match_id;
  DELETE FROM game_eval WHERE match_id = p_match_id;
  DELETE FROM match_player WHERE match_id = p_match_id;
  DELETE FROM game WHERE match_id = p_match_id;
  DELETE FROM match WHERE id = p_match_id;
END
$$;

-- The most recently saved matches, newest first, with their score and the grading of the
-- engine that analysed them last, and how many played turns that grading left without ranked
-- plays (a grading stopped early, or turns its engine failed on). A page of them: the first
-- `p_take`, or, given the saved time and id of a row, the `p_take` after it.
CREATE OR REPLACE FUNCTION match_list(p_take integer DEFAULT 200,
    p_after_saved_at timestamptz DEFAULT NULL, p_after_id uuid DEFAULT NULL) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  WITH scores AS (
    SELECT match_id, count(*) AS games,
      coalesce(sum(points_won) FILTER (WHERE winner = false), 0) AS bottom_points,
      coalesce(sum(points_won) FILTER (WHERE winner = true), 0) AS top_points
    FROM game GROUP BY match_id
  ), latest AS (
    SELECT DISTINCT ON (match_id) match_id, engine_id, evaluated_utc
    FROM match_eval ORDER BY match_id, evaluated_utc DESC, engine_id DESC
  ), listed AS (
    SELECT m.id, coalesce(m.last_update_utc, m.created_utc) AS saved_at, m.player_bottom,
      m.player_top, coalesce(m.length, 0) AS match_length, coalesce(s.games, 0) AS games,
      coalesce(e.display_name, '') AS engine_label, pr.pr_bottom, pr.pr_top,
      -- A game can win more points than a side still needs (a gammon at a high cube): the
      -- score of a match stops at its length.
      CASE WHEN m.length > 0 THEN least(coalesce(s.bottom_points, 0), m.length)
        ELSE coalesce(s.bottom_points, 0) END AS score_bottom,
      CASE WHEN m.length > 0 THEN least(coalesce(s.top_points, 0), m.length)
        ELSE coalesce(s.top_points, 0) END AS score_top,
      m.ended_utc IS NOT NULL OR (m.length IS NOT NULL
        AND (coalesce(s.bottom_points, 0) >= m.length OR coalesce(s.top_points, 0) >= m.length))
        AS finished,
      m.source, l.engine_id AS graded_by, l.evaluated_utc AS graded_at,
      l.engine_id IS NOT NULL AND m.graded_by_earlier_version AS earlier_grading
    FROM match m
    LEFT JOIN scores s ON s.match_id = m.id
    LEFT JOIN latest l ON l.match_id = m.id
    LEFT JOIN evaluation_engine e ON e.id = l.engine_id
    LEFT JOIN LATERAL (
      SELECT max(x.pr_overall) FILTER (WHERE NOT x.is_top_player) AS pr_bottom,
        max(x.pr_overall) FILTER (WHERE x.is_top_player) AS pr_top
      FROM match_eval x WHERE x.match_id = m.id AND x.engine_id = l.engine_id) pr ON true
    WHERE p_after_saved_at IS NULL
      OR coalesce(m.last_update_utc, m.created_utc) < p_after_saved_at
      OR (coalesce(m.last_update_utc, m.created_utc) = p_after_saved_at AND m.id > p_after_id)
    ORDER BY saved_at DESC, m.id
    LIMIT p_take
  )
  SELECT coalesce(jsonb_agg(jsonb_build_object('id', id, 'savedAt', saved_at,
      'player1', player_bottom, 'player2', player_top, 'matchLength', match_length,
      'games', games, 'engineLabel', engine_label, 'prBottom', pr_bottom, 'prTop', pr_top,
      'scoreBottom', score_bottom, 'scoreTop', score_top, 'finished', finished,
      'source', source, 'ungradedTurns', coalesce(u.turns, 0),
      'earlierGrading', earlier_grading) ORDER BY saved_at DESC, id), '[]')
  FROM listed
  -- Counted for the listed matches only, each turn by its position's ranked plays. Those are
  -- kept by position for every match that reaches it: they are this match's, as reopening it
  -- reads them, at the positions of the games its grading evaluated, or when they were written
  -- with its grading.
  -- The positions of the graded games are joined once per match, not looked for per turn.
  LEFT JOIN LATERAL (
    SELECT count(*) AS turns FROM turn t
    LEFT JOIN (
      SELECT DISTINCT g.position_before, g.gnubg_match_id FROM turn g
      WHERE g.match_id = listed.id AND g.game_id IN (SELECT e.game_id FROM turn_eval e
        WHERE e.match_id = listed.id AND e.engine_id = listed.graded_by)
    ) own ON own.position_before = t.position_before AND own.gnubg_match_id = t.gnubg_match_id
    WHERE listed.graded_by IS NOT NULL AND t.match_id = listed.id AND NOT t.is_illegal
      AND t.die1 > 0 AND t.die2 > 0 AND btrim(coalesce(t.notation, '')) <> ''
      AND NOT EXISTS (SELECT 1 FROM move_hint h WHERE h.gnubg_position_id = t.position_before
        AND h.gnubg_match_id = t.gnubg_match_id AND h.evaluation_engine_id = listed.graded_by
        AND (h.evaluated_utc = listed.graded_at OR own.position_before IS NOT NULL))
  ) u ON true
$$;

-- Marks the figures of every graded match as computed, and its grading as made, by an
-- earlier version of the program: a rebuild of the store (what a new version does to an older
-- store) calls it. Answers how many matches' figures it marked.
CREATE OR REPLACE FUNCTION app_local_mark_stale_figures() RETURNS integer
LANGUAGE sql AS $$
  WITH graded AS (
    UPDATE match m SET graded_by_earlier_version = true
    WHERE EXISTS (SELECT 1 FROM match_eval e WHERE e.match_id = m.id)
  ), marked AS (
    INSERT INTO app_local_stale_figures (match_id)
    SELECT DISTINCT e.match_id FROM match_eval e JOIN match m ON m.id = e.match_id
    ON CONFLICT DO NOTHING RETURNING 1)
  SELECT count(*)::integer FROM marked
$$;

-- The ids of the stored matches whose figures an earlier version computed.
CREATE OR REPLACE FUNCTION match_stale_figures() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_agg(match_id::text ORDER BY match_id), '[]') FROM app_local_stale_figures
$$;

-- Writes a stale match's figures as the interface worked them out again, and takes its mark
-- away. Only figures change: the rows of each turn, game and side that the document names are
-- updated in place, keeping when they were evaluated (so the match keeps its grader and its
-- place in the list), and a turn of a listed game that no longer has an error of this engine
-- loses its row. A document without an engine (the match has no grades) only takes the mark;
-- a match no longer marked (a save has written its figures since) is left as it is.
CREATE OR REPLACE FUNCTION match_figures_write(p_match_id uuid, p_doc jsonb) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_engine smallint := (p_doc ->> 'engine')::smallint;
BEGIN
  -- A save since the figures were read has written them as this version computes them.
  IF NOT EXISTS (SELECT 1 FROM app_local_stale_figures WHERE match_id = p_match_id) THEN
    RETURN;
  END IF;
  IF v_engine IS NOT NULL THEN
    UPDATE turn_eval t SET
      chequer_error_millipoints = (d ->> 'chequer_error_millipoints')::integer,
      cube_error_millipoints = (d ->> 'cube_error_millipoints')::integer
    FROM jsonb_array_elements(coalesce(p_doc -> 'turnEvals', '[]')) d
    WHERE t.match_id = p_match_id AND t.engine_id = v_engine
      AND t.game_id = (d ->> 'game_id')::smallint AND t.turn_no = (d ->> 'turn_no')::smallint;
    DELETE FROM turn_eval t
    WHERE t.match_id = p_match_id AND t.engine_id = v_engine
      AND t.game_id IN (SELECT g::smallint FROM jsonb_array_elements_text(coalesce(p_doc -> 'games', '[]')) g)
      AND NOT EXISTS (
        SELECT 1 FROM jsonb_array_elements(coalesce(p_doc -> 'turnEvals', '[]')) d
        WHERE (d ->> 'game_id')::smallint = t.game_id AND (d ->> 'turn_no')::smallint = t.turn_no);
    UPDATE game_eval g SET
      pr_chequer = (d ->> 'pr_chequer')::numeric, pr_cube = (d ->> 'pr_cube')::numeric,
      pr_overall = (d ->> 'pr_overall')::numeric, er_chequer = (d ->> 'er_chequer')::numeric,
      er_cube = (d ->> 'er_cube')::numeric,
      unforced_error_count = (d ->> 'unforced_error_count')::smallint,
      blunder_count = (d ->> 'blunder_count')::smallint
    FROM jsonb_array_elements(coalesce(p_doc -> 'gameEvals', '[]')) d
    WHERE g.match_id = p_match_id AND g.engine_id = v_engine
      AND g.game_id = (d ->> 'game_id')::smallint AND g.is_top_player = (d ->> 'is_top_player')::boolean;
    UPDATE match_eval m SET
      pr_chequer = (d ->> 'pr_chequer')::numeric, pr_cube = (d ->> 'pr_cube')::numeric,
      pr_overall = (d ->> 'pr_overall')::numeric, er_chequer = (d ->> 'er_chequer')::numeric,
      er_cube = (d ->> 'er_cube')::numeric,
      unforced_error_count = (d ->> 'unforced_error_count')::smallint,
      blunder_count = (d ->> 'blunder_count')::smallint
    FROM jsonb_array_elements(coalesce(p_doc -> 'matchEvals', '[]')) d
    WHERE m.match_id = p_match_id AND m.engine_id = v_engine
      AND m.is_top_player = (d ->> 'is_top_player')::boolean;
  END IF;
  DELETE FROM app_local_stale_figures WHERE match_id = p_match_id;
END
$$;

-- Keeps a grading not saved yet, in place of one kept before for the match.
CREATE OR REPLACE FUNCTION match_grading_keep(p_match_id uuid, p_grades jsonb) RETURNS void
LANGUAGE sql AS $$
  INSERT INTO app_local_kept_grading (match_id, grades) VALUES (p_match_id, p_grades)
  ON CONFLICT (match_id) DO UPDATE SET grades = excluded.grades, kept_utc = now()
$$;

-- The gradings kept, oldest first: each with its match id and grades.
CREATE OR REPLACE FUNCTION match_kept_gradings() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_agg(jsonb_build_object('id', match_id::text, 'grades', grades)
    ORDER BY kept_utc, match_id), '[]')
  FROM app_local_kept_grading
$$;

-- Lets a kept grading go: saved, or discarded by the player.
CREATE OR REPLACE FUNCTION match_kept_grading_forget(p_match_id uuid) RETURNS void
LANGUAGE sql AS $$
  DELETE FROM app_local_kept_grading WHERE match_id = p_match_id
$$;

-- Saves a library entry and returns its id. Saving a position the owner already keeps
-- (same key and match identifier) renames that entry instead of adding a second one.
CREATE OR REPLACE FUNCTION position_save(p_owner_user_id uuid, p_id uuid, p_name text,
    p_position_id text, p_match_id text, p_notes text, p_now timestamptz) RETURNS uuid
LANGUAGE plpgsql AS $$
DECLARE
  v_key bytea := gnubg_position_key(p_position_id);
  v_owner uuid;
  v_target uuid;
BEGIN
  SELECT owner_user_id INTO v_owner FROM saved_position WHERE id = p_id;
  IF FOUND AND v_owner <> p_owner_user_id THEN
    RAISE EXCEPTION 'saved position % belongs to another owner', p_id;
  END IF;
  IF FOUND THEN
    v_target := p_id;
  ELSE
    SELECT id INTO v_target FROM saved_position
      WHERE owner_user_id = p_owner_user_id AND gnubg_position_id = v_key
        AND gnubg_match_id = p_match_id;
  END IF;
  IF v_target IS NULL THEN
    INSERT INTO saved_position (id, owner_user_id, gnubg_position_id, gnubg_match_id, name,
        notes, created_utc, updated_utc)
      VALUES (p_id, p_owner_user_id, v_key, p_match_id, p_name, p_notes, p_now, p_now);
    RETURN p_id;
  END IF;
  UPDATE saved_position SET gnubg_position_id = v_key, gnubg_match_id = p_match_id,
      name = p_name, notes = p_notes, updated_utc = p_now
    WHERE id = v_target;
  RETURN v_target;
END
$$;

-- The owner's library, most recently updated first.
CREATE OR REPLACE FUNCTION position_list(p_owner_user_id uuid) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_agg(jsonb_build_object('id', id, 'name', name,
      'positionId', gnubg_position_id(gnubg_position_id), 'matchId', gnubg_match_id,
      'notes', notes, 'createdUtc', created_utc, 'updatedUtc', updated_utc)
      ORDER BY updated_utc DESC, id), '[]')
  FROM saved_position WHERE owner_user_id = p_owner_user_id
$$;

CREATE OR REPLACE FUNCTION position_delete(p_owner_user_id uuid, p_id uuid) RETURNS void
LANGUAGE sql AS $$
  DELETE FROM saved_position WHERE owner_user_id = p_owner_user_id AND id = p_id
$$;
