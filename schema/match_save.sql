-- Saving a match ---------------------------------------------------------------------------
-- The document's parts staged, a new match's turns and moves written in batches while the rest
-- still arrives, and the whole written in one transaction.

-- The largest parts of a document being saved (its games, turns, moves and ranked plays) are
-- handed over here in bulk (COPY), which costs a fraction of reading them from JSON text in
-- the server; a save from a JSON document puts them here itself. The games, turns and moves
-- are typed as their JSON rows are read, so a value that does not cast fails as it would
-- there; the ranked plays are read into the table's types when written. The rows are gone at
-- the end of the transaction. Gives each part's table and its columns, in order: the turns'
-- and moves' own `batch` column is left out, and takes its default (match_stage_begin); it
-- comes first, so that finding a batch's rows reads no other column.
CREATE OR REPLACE FUNCTION match_stage_parts()
RETURNS TABLE (part text, staged_table text, column_name text)
LANGUAGE plpgsql AS $$
BEGIN
  CREATE TEMP TABLE IF NOT EXISTS staged_game (game_id smallint,
    score_bottom_before smallint, score_top_before smallint, is_crawford boolean,
    opening_die1 smallint, opening_die2 smallint, winner boolean, points_won smallint,
    was_resign boolean) ON COMMIT DELETE ROWS;
  CREATE TEMP TABLE IF NOT EXISTS staged_turn (
    batch integer
      DEFAULT coalesce(nullif(current_setting('kr.stage_batch', true), '')::integer, 0),
    game_id smallint, turn_no smallint,
    player boolean, cube_value_before smallint, cube_owner_before smallint,
    cube_value_after smallint, cube_owner_after smallint, die1 smallint, die2 smallint,
    dice_key integer, pips_bottom_before smallint, pips_top_before smallint,
    pips_bottom_after smallint, pips_top_after smallint, notation varchar(256),
    turn_started_at timestamptz, turn_duration_ms integer, gnubg_position_id varchar(14),
    gnubg_position_id_after text, gnubg_match_id varchar(12), is_illegal boolean,
    video_timestamp_ms integer, cube_action_id smallint, clock_event_id uuid,
    first_attempt_decision_id smallint, first_attempt_notation varchar(64),
    first_attempt_error_millipoints integer) ON COMMIT DELETE ROWS;
  CREATE TEMP TABLE IF NOT EXISTS staged_turn_move (
    batch integer
      DEFAULT coalesce(nullif(current_setting('kr.stage_batch', true), '')::integer, 0),
    game_id smallint, turn_no smallint, move_no smallint, from_point smallint,
    to_point smallint, is_hit boolean, is_bear_off boolean, notation varchar(64))
    ON COMMIT DELETE ROWS;
  CREATE TEMP TABLE IF NOT EXISTS staged_move_hint (gnubg_position_id text,
    gnubg_match_id text, die1 text, die2 text, evaluation_engine_id text, rank text,
    move_notation text, equity text, error_vs_best text, win_prob text, win_gammon text,
    win_backgammon text, lose_gammon text, lose_backgammon text, evaluated_utc text,
    plies text) ON COMMIT DELETE ROWS;
  RETURN QUERY SELECT p.part, p.staged, a.attname::text
    FROM (VALUES ('games', 'pg_temp.staged_game', 1),
        ('turns', 'pg_temp.staged_turn', 2),
        ('turnMoves', 'pg_temp.staged_turn_move', 3),
        ('moveHints', 'pg_temp.staged_move_hint', 4)) p(part, staged, n)
    JOIN pg_attribute a ON a.attrelid = p.staged::regclass AND a.attnum > 0
      AND NOT a.attisdropped AND a.attname <> 'batch'
    ORDER BY p.n, a.attnum;
END
$$;

-- The staged turns into `turn`, for the match $1: those of a batch after $2 (every one when
-- $2 is NULL). Position keys are always derived from the identifiers, never taken from the
-- document.
CREATE OR REPLACE FUNCTION match_turns_insert() RETURNS text
LANGUAGE sql IMMUTABLE AS $sql$
  SELECT $turns$
    INSERT INTO turn (match_id, game_id, turn_no, player, cube_value_before, cube_owner_before,
        cube_value_after, cube_owner_after, die1, die2, dice_key, position_before,
        position_after, pips_bottom_before, pips_top_before, pips_bottom_after, pips_top_after,
        notation, turn_started_at, turn_duration_ms, gnubg_position_id, gnubg_match_id,
        is_illegal, video_timestamp_ms, cube_action_id, clock_event_id,
        first_attempt_decision_id, first_attempt_notation, first_attempt_error_millipoints)
    SELECT $1, t.game_id, t.turn_no, coalesce(t.player, false),
        coalesce(t.cube_value_before, 1), coalesce(t.cube_owner_before, 0), t.cube_value_after,
        t.cube_owner_after, t.die1, t.die2, t.dice_key, gnubg_position_key(t.gnubg_position_id),
        gnubg_position_key(t.gnubg_position_id_after), t.pips_bottom_before, t.pips_top_before,
        t.pips_bottom_after, t.pips_top_after, t.notation, t.turn_started_at,
        t.turn_duration_ms, t.gnubg_position_id, t.gnubg_match_id,
        coalesce(t.is_illegal, false), t.video_timestamp_ms, coalesce(t.cube_action_id, 0),
        t.clock_event_id, t.first_attempt_decision_id, t.first_attempt_notation,
        t.first_attempt_error_millipoints
    FROM pg_temp.staged_turn t WHERE $2::integer IS NULL OR t.batch > $2 $turns$
$sql$;

-- The same for the staged moves. (Not a SQL function: its body names a table that exists only
-- once a save has begun.)
CREATE OR REPLACE FUNCTION match_moves_insert(p_match_id uuid, p_after integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO turn_move (match_id, game_id, turn_no, move_no, from_point, to_point, is_hit,
      is_bear_off, notation)
  SELECT p_match_id, mv.game_id, mv.turn_no, mv.move_no, mv.from_point, mv.to_point,
      coalesce(mv.is_hit, false), coalesce(mv.is_bear_off, false), mv.notation
  FROM pg_temp.staged_turn_move mv WHERE p_after IS NULL OR mv.batch > p_after;
END
$$;

-- A new match's turns and moves are most of a long save, and most of them can be written while
-- the rest of its document still arrives: once its `match` is read, and it is one the store
-- does not hold, the rows staged so far are written to their tables a batch at a time
-- (match_stage_write), their keys left unchecked as `match_write` leaves them, and
-- `match_write` writes only the rest and checks every staged row at the end, as it would
-- have. The staged rows keep the number of the batch they came in (their `batch` column, from
-- kr.stage_batch); kr.stage_written is the last batch written (none: NULL), kr.stage_match
-- the match they were written for, and kr.stage_on whether batches go on. All of it is local
-- to the transaction. Only a role that may skip the key checks (match_write's v_bulk) writes
-- batches. A batch the server refuses is undone and no batch follows it, so `match_write`
-- meets the same rows in the same order and refuses the document as it would have, with the
-- same words.
-- Whether batches begin for the document's match `p_match`: a match given again takes back what
-- was written for the one before, and no batch follows in this save.
CREATE OR REPLACE FUNCTION match_stage_begin(p_match json) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
  v_match_id uuid;
BEGIN
  IF nullif(current_setting('kr.stage_match', true), '') IS NOT NULL THEN
    PERFORM match_stage_unwrite();
    RETURN false;
  END IF;
  IF NOT has_parameter_privilege('session_replication_role', 'SET') THEN
    RETURN false;
  END IF;
  IF json_typeof(p_match) IS DISTINCT FROM 'object' THEN
    RETURN false;
  END IF;
  BEGIN
    v_match_id := (p_match ->> 'id')::uuid;
  EXCEPTION WHEN invalid_text_representation THEN
    -- Refused by match_write, in its words.
    RETURN false;
  END;
  IF v_match_id IS NULL OR EXISTS (SELECT 1 FROM match WHERE id = v_match_id) THEN
    RETURN false;
  END IF;
  PERFORM set_config('kr.stage_match', v_match_id::text, true);
  PERFORM set_config('kr.stage_batch', '1', true);
  PERFORM set_config('kr.stage_on', 'on', true);
  RETURN true;
END
$$;

-- Writes the staged turns and moves that no batch has written, of the parts named in
-- `p_parts` (`turns`, `turnMoves`: those that had rows staged since the last batch); false when
-- batches have ended.
CREATE OR REPLACE FUNCTION match_stage_write(p_parts text[]) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
  v_match_id uuid;
  v_batch integer;
  v_after integer;
  v_role text;
BEGIN
  IF current_setting('kr.stage_on', true) IS DISTINCT FROM 'on' THEN
    RETURN false;
  END IF;
  v_match_id := current_setting('kr.stage_match')::uuid;
  v_batch := current_setting('kr.stage_batch')::integer;
  v_after := nullif(current_setting('kr.stage_written', true), '')::integer;
  v_role := current_setting('session_replication_role');
  BEGIN
    PERFORM set_config('session_replication_role', 'replica', true);
    IF 'turns' = ANY (p_parts) THEN
      EXECUTE match_turns_insert() USING v_match_id, coalesce(v_after, -1);
    END IF;
    IF 'turnMoves' = ANY (p_parts) THEN
      PERFORM match_moves_insert(v_match_id, coalesce(v_after, -1));
    END IF;
    PERFORM set_config('session_replication_role', v_role, true);
  EXCEPTION WHEN OTHERS THEN
    PERFORM set_config('kr.stage_on', 'off', true);
    RETURN false;
  END;
  PERFORM set_config('kr.stage_written', v_batch::text, true);
  PERFORM set_config('kr.stage_batch', (v_batch + 1)::text, true);
  RETURN true;
END
$$;

-- Takes back every row the batches wrote, leaving all the staged rows to match_write; no batch
-- follows in this save.
CREATE OR REPLACE FUNCTION match_stage_unwrite() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_match_id uuid := nullif(current_setting('kr.stage_match', true), '')::uuid;
  v_role text := current_setting('session_replication_role');
BEGIN
  PERFORM set_config('kr.stage_on', 'off', true);
  IF nullif(current_setting('kr.stage_written', true), '') IS NULL THEN
    RETURN;
  END IF;
  -- The match is a new one: every row of it is one a batch wrote.
  PERFORM set_config('session_replication_role', 'replica', true);
  DELETE FROM turn_move WHERE match_id = v_match_id;
  DELETE FROM turn WHERE match_id = v_match_id;
  PERFORM set_config('session_replication_role', v_role, true);
  PERFORM set_config('kr.stage_written', '', true);
END
$$;

-- A match document crosses as its parts (`match`, `seats`, `games`, ...), each a JSON text of
-- its own, in the order of the document's keys: the program splits the document it holds,
-- so the server reads every part once and never the whole. A part that is NULL is absent;
-- the games, turns, moves and ranked plays may instead have been staged (match_stage_parts)
-- in the same transaction.
-- Writes the match all or nothing. No foreign key cascades from match to its children, so
-- rows the document no longer holds are removed here, explicitly.
CREATE OR REPLACE FUNCTION match_write(p_cube_decisions json, p_dice_rolls json,
    p_dice_transcript json, p_game_evals json, p_games json, p_match json,
    p_match_evals json, p_move_hints json, p_position_evaluations json, p_seats json,
    p_turn_evals json, p_turn_moves json, p_turns json) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_match_id uuid;
  v_created timestamptz;
  v_seat json;
  v_seat_name text;
  v_seat_engine smallint;
  v_seat_order integer;
  v_player_id uuid;
  v_new boolean;
  v_bulk boolean;
  v_role text;
  v_broken text;
  v_turns text;
  v_after integer;
BEGIN
  IF json_typeof(p_match) IS DISTINCT FROM 'object' OR p_match ->> 'id' IS NULL THEN
    RAISE EXCEPTION 'match_save: the document has no match id';
  END IF;
  v_match_id := (p_match ->> 'id')::uuid;
  -- A match not stored yet has no child rows (each refers to it through its game), so there
  -- is nothing stale to remove: a first save of a long match spares scanning its own rows.
  v_new := NOT EXISTS (SELECT 1 FROM match WHERE id = v_match_id);
  -- A name too long for its column is refused in words a player can act on, before anything
  -- is written; the program cuts names to this length before it saves them.
  FOR v_seat_name IN
    SELECT name FROM (VALUES (p_match ->> 'player_bottom'), (p_match ->> 'player_top')) n(name)
    UNION ALL SELECT seat ->> 'name' FROM json_array_elements(coalesce(p_seats, '[]')) seat
  LOOP
    IF char_length(v_seat_name) > 100 THEN
      RAISE EXCEPTION 'the player name "%…" is % characters long; the library keeps names of at most 100 characters',
        left(v_seat_name, 24), char_length(v_seat_name);
    END IF;
  END LOOP;
  PERFORM match_stage_parts();
  IF p_games IS NOT NULL THEN
    INSERT INTO pg_temp.staged_game
    SELECT g.game_id, g.score_bottom_before, g.score_top_before, g.is_crawford,
      g.opening_die1, g.opening_die2, g.winner, g.points_won, g.was_resign
    FROM json_populate_recordset(NULL::game, p_games) g;
  END IF;
  IF p_turns IS NOT NULL THEN
    INSERT INTO pg_temp.staged_turn
    SELECT * FROM json_populate_recordset(NULL::pg_temp.staged_turn, p_turns);
  END IF;
  IF p_turn_moves IS NOT NULL THEN
    INSERT INTO pg_temp.staged_turn_move (game_id, turn_no, move_no, from_point, to_point,
        is_hit, is_bear_off, notation)
    SELECT mv.game_id, mv.turn_no, mv.move_no, mv.from_point, mv.to_point, mv.is_hit,
      mv.is_bear_off, mv.notation
    FROM json_populate_recordset(NULL::turn_move, p_turn_moves) mv;
  END IF;
  IF p_move_hints IS NOT NULL THEN
    INSERT INTO pg_temp.staged_move_hint
    SELECT * FROM json_to_recordset(p_move_hints) AS d(gnubg_position_id text,
      gnubg_match_id text, die1 text, die2 text, evaluation_engine_id text, rank text,
      move_notation text, equity text, error_vs_best text, win_prob text, win_gammon text,
      win_backgammon text, lose_gammon text, lose_backgammon text, evaluated_utc text,
      plies text);
  END IF;

  -- A re-save keeps when and where the match began, never relabels its source, and keeps
  -- a stored country that the document does not carry.
  INSERT INTO match AS m (id, length, player_bottom, player_top, crawford, jacoby, source,
      created_utc, started_at, last_update_utc, position_count, ended_utc,
      player_bottom_country, player_top_country, graded_by_earlier_version)
  VALUES (v_match_id, nullif((p_match ->> 'length')::smallint, 0),
      p_match ->> 'player_bottom', p_match ->> 'player_top',
      coalesce((p_match ->> 'crawford')::boolean, true),
      coalesce((p_match ->> 'jacoby')::boolean, false), p_match ->> 'source',
      coalesce((p_match ->> 'created_utc')::timestamptz, now()),
      coalesce((p_match ->> 'started_at')::timestamptz, now()), now(), 0,
      (p_match ->> 'ended_utc')::timestamptz, p_match ->> 'player_bottom_country',
      p_match ->> 'player_top_country',
      coalesce((p_match ->> 'graded_by_earlier_version')::boolean, false))
  ON CONFLICT (id) DO UPDATE SET length = EXCLUDED.length,
    player_bottom = EXCLUDED.player_bottom, player_top = EXCLUDED.player_top,
    crawford = EXCLUDED.crawford, jacoby = EXCLUDED.jacoby, ended_utc = EXCLUDED.ended_utc,
    last_update_utc = now(), source = coalesce(m.source, EXCLUDED.source),
    player_bottom_country = coalesce(EXCLUDED.player_bottom_country, m.player_bottom_country),
    player_top_country = coalesce(EXCLUDED.player_top_country, m.player_top_country),
    -- Only a document that says whose grading it holds changes it: the others keep it.
    graded_by_earlier_version = coalesce((p_match ->> 'graded_by_earlier_version')::boolean,
      m.graded_by_earlier_version);
  v_created := coalesce((p_match ->> 'created_utc')::timestamptz, now());

  -- Seats: one name is one player row across all matches; a bot keeps its row.
  FOR v_seat IN SELECT value FROM json_array_elements(coalesce(p_seats, '[]'))
  LOOP
    v_seat_name := v_seat ->> 'name';
    CONTINUE WHEN v_seat_name IS NULL OR v_seat_name = '';
    v_seat_engine := (v_seat ->> 'engine_id')::smallint;
    v_seat_order := coalesce((v_seat ->> 'sort_order')::integer, 0);
    SELECT id INTO v_player_id FROM player
      WHERE event_id IS NULL AND name = v_seat_name ORDER BY created_utc, id LIMIT 1;
    IF v_player_id IS NULL THEN
      v_player_id := gen_random_uuid();
      INSERT INTO player (id, event_id, name, user_account_id, engine_id, created_utc)
        VALUES (v_player_id, NULL, v_seat_name, NULL, v_seat_engine, v_created);
    ELSIF v_seat_engine IS NOT NULL THEN
      UPDATE player SET engine_id = v_seat_engine WHERE id = v_player_id;
    END IF;
    INSERT INTO match_player (match_id, player_id, sort_order)
      VALUES (v_match_id, v_player_id, v_seat_order)
      ON CONFLICT (match_id, player_id) DO UPDATE SET sort_order = EXCLUDED.sort_order;
    IF v_seat_order = 0 THEN
      UPDATE match SET bottom_player_id = v_player_id WHERE id = v_match_id;
    ELSE
      UPDATE match SET top_player_id = v_player_id WHERE id = v_match_id;
    END IF;
  END LOOP;
  DELETE FROM match_player mp USING player p
    WHERE mp.match_id = v_match_id AND p.id = mp.player_id AND p.event_id IS NULL
      AND p.name NOT IN (
        SELECT seat ->> 'name' FROM json_array_elements(coalesce(p_seats, '[]')) seat
        WHERE coalesce(seat ->> 'name', '') <> '');

  -- Games come before turns, which refer to them.
  INSERT INTO game (match_id, game_id, score_bottom_before, score_top_before, is_crawford,
        opening_die1, opening_die2, winner, points_won, was_resign)
    SELECT v_match_id, g.game_id, coalesce(g.score_bottom_before, 0),
        coalesce(g.score_top_before, 0), coalesce(g.is_crawford, false), g.opening_die1,
        g.opening_die2, g.winner, g.points_won, coalesce(g.was_resign, false)
    FROM pg_temp.staged_game g
    ON CONFLICT (match_id, game_id) DO UPDATE SET
      score_bottom_before = EXCLUDED.score_bottom_before,
      score_top_before = EXCLUDED.score_top_before, is_crawford = EXCLUDED.is_crawford,
      opening_die1 = EXCLUDED.opening_die1, opening_die2 = EXCLUDED.opening_die2,
      winner = EXCLUDED.winner, points_won = EXCLUDED.points_won,
      was_resign = EXCLUDED.was_resign;

  -- The turns and moves of a long session are most of what a save writes, and PostgreSQL
  -- checks the foreign keys of each row it inserts with a trigger run for that row alone: half
  -- the save of a long session. A role that may set session_replication_role (the program's
  -- own cluster's user is its superuser) runs these two inserts with those triggers skipped
  -- and checks the same keys right after each, for the whole batch at once: the same rule and
  -- the same refusal (foreign_key_violation), so a document that breaks several rules is
  -- refused for the one it was refused for before. Any other role keeps the triggers. turn
  -- and turn_move have no triggers but their constraints' (a test holds that), so nothing else
  -- is skipped; every other write checks its keys row by row as before.
  v_bulk := has_parameter_privilege('session_replication_role', 'SET');
  v_role := current_setting('session_replication_role');
  -- The rows of a new match that batches wrote as the document came (match_stage_write) are
  -- not written again. A match that is no longer new has had every staged row written by
  -- another save meanwhile: each is written here as for a re-save, over the batches' rows.
  v_after := CASE WHEN v_new THEN nullif(current_setting('kr.stage_written', true), '')::integer
    END;

  -- A match stored for the first time has no turns to update: a plain insert costs a third
  -- less than the upsert, and two turns of one number then meet the key rather than the
  -- conflict clause, and are refused as the upsert refuses them.
  v_turns := match_turns_insert();
  IF v_bulk THEN
    PERFORM set_config('session_replication_role', 'replica', true);
  END IF;
  IF v_new THEN
    BEGIN
      EXECUTE v_turns USING v_match_id, v_after;
    EXCEPTION WHEN unique_violation THEN
      RAISE cardinality_violation
        USING MESSAGE = 'the document holds two turns of one game with the same number';
    END;
  ELSE
    EXECUTE v_turns || $turns$
    ON CONFLICT (match_id, game_id, turn_no) DO UPDATE SET player = EXCLUDED.player,
      cube_value_before = EXCLUDED.cube_value_before,
      cube_owner_before = EXCLUDED.cube_owner_before,
      cube_value_after = EXCLUDED.cube_value_after, cube_owner_after = EXCLUDED.cube_owner_after,
      die1 = EXCLUDED.die1, die2 = EXCLUDED.die2, dice_key = EXCLUDED.dice_key,
      position_before = EXCLUDED.position_before, position_after = EXCLUDED.position_after,
      pips_bottom_before = EXCLUDED.pips_bottom_before,
      pips_top_before = EXCLUDED.pips_top_before,
      pips_bottom_after = EXCLUDED.pips_bottom_after, pips_top_after = EXCLUDED.pips_top_after,
      notation = EXCLUDED.notation, turn_started_at = EXCLUDED.turn_started_at,
      turn_duration_ms = EXCLUDED.turn_duration_ms,
      gnubg_position_id = EXCLUDED.gnubg_position_id,
      gnubg_match_id = EXCLUDED.gnubg_match_id, is_illegal = EXCLUDED.is_illegal,
      video_timestamp_ms = EXCLUDED.video_timestamp_ms,
      cube_action_id = EXCLUDED.cube_action_id, clock_event_id = EXCLUDED.clock_event_id,
      first_attempt_decision_id = EXCLUDED.first_attempt_decision_id,
      first_attempt_notation = EXCLUDED.first_attempt_notation,
      first_attempt_error_millipoints = EXCLUDED.first_attempt_error_millipoints $turns$
      USING v_match_id, v_after;
  END IF;
  IF v_bulk THEN
    PERFORM set_config('session_replication_role', v_role, true);
    -- The lookup rows the turns name are locked as the triggers lock them, so that no
    -- concurrent delete can take one away before this commits. Their games need no lock:
    -- each is one this save has just written, or a stored one that it removes at the end,
    -- which fails on these turns.
    PERFORM 1 FROM cube_action c
      WHERE c.id IN (SELECT coalesce(t.cube_action_id, 0) FROM pg_temp.staged_turn t)
      FOR KEY SHARE;
    PERFORM 1 FROM tutor_decision d
      WHERE d.id IN (SELECT t.first_attempt_decision_id FROM pg_temp.staged_turn t)
      FOR KEY SHARE;
    SELECT CASE
        WHEN NOT EXISTS (SELECT 1 FROM game g WHERE g.match_id = v_match_id
          AND g.game_id = r.game_id) THEN 'fk_turn_game'
        WHEN NOT EXISTS (SELECT 1 FROM cube_action c WHERE c.id = r.cube_action_id)
          THEN 'fk_turn_cube_action'
        ELSE 'fk_turn_first_attempt_decision' END
      INTO v_broken
    FROM (SELECT DISTINCT t.game_id, coalesce(t.cube_action_id, 0) AS cube_action_id,
        t.first_attempt_decision_id FROM pg_temp.staged_turn t) r
    WHERE NOT EXISTS (SELECT 1 FROM game g WHERE g.match_id = v_match_id
        AND g.game_id = r.game_id)
      OR NOT EXISTS (SELECT 1 FROM cube_action c WHERE c.id = r.cube_action_id)
      OR (r.first_attempt_decision_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM tutor_decision d
        WHERE d.id = r.first_attempt_decision_id))
    LIMIT 1;
    IF v_broken IS NOT NULL THEN
      RAISE foreign_key_violation USING TABLE = 'turn', CONSTRAINT = v_broken,
        MESSAGE = format('insert or update on table "turn" violates foreign key constraint "%s"',
          v_broken);
    END IF;
  END IF;

  -- Moves are replaced wholesale: a play corrected to fewer checkers leaves no stale move.
  IF NOT v_new THEN
    DELETE FROM turn_move WHERE match_id = v_match_id;
  END IF;
  IF v_bulk THEN
    PERFORM set_config('session_replication_role', 'replica', true);
  END IF;
  PERFORM match_moves_insert(v_match_id, v_after);
  IF v_bulk THEN
    PERFORM set_config('session_replication_role', v_role, true);
    -- Among the turns this save has just written: a stored turn that it did not write is
    -- removed at the end, which fails on its moves. So the turns need no lock either. (A
    -- hashed list of keys: a search of the turn table's key per move costs several times it.)
    IF EXISTS (SELECT 1 FROM pg_temp.staged_turn_move mv WHERE (mv.game_id, mv.turn_no)
        NOT IN (SELECT t.game_id, t.turn_no FROM pg_temp.staged_turn t)) THEN
      RAISE foreign_key_violation USING TABLE = 'turn_move', CONSTRAINT = 'fk_turn_move_turn',
        MESSAGE = 'insert or update on table "turn_move" violates foreign key constraint '
          '"fk_turn_move_turn"';
    END IF;
  END IF;

  -- Evaluations are replaced per engine: another engine's grading stays.
  INSERT INTO turn_eval (match_id, game_id, turn_no, engine_id, chequer_error_millipoints,
      cube_error_millipoints, luck_equity)
  SELECT v_match_id, te.game_id, te.turn_no, te.engine_id, te.chequer_error_millipoints,
      te.cube_error_millipoints, te.luck_equity
  FROM json_populate_recordset(NULL::turn_eval, coalesce(p_turn_evals, '[]')) te
  ON CONFLICT (match_id, game_id, turn_no, engine_id) DO UPDATE SET
    chequer_error_millipoints = EXCLUDED.chequer_error_millipoints,
    cube_error_millipoints = EXCLUDED.cube_error_millipoints,
    luck_equity = EXCLUDED.luck_equity;

  INSERT INTO game_eval (match_id, game_id, engine_id, is_top_player, pr_chequer, pr_cube,
      pr_overall, er_chequer, er_cube, luck_total, unforced_error_count, blunder_count,
      very_bad_count, evaluated_utc)
  SELECT v_match_id, ge.game_id, ge.engine_id, ge.is_top_player, ge.pr_chequer, ge.pr_cube,
      ge.pr_overall, ge.er_chequer, ge.er_cube, ge.luck_total, ge.unforced_error_count,
      ge.blunder_count, ge.very_bad_count, coalesce(ge.evaluated_utc, now())
  FROM json_populate_recordset(NULL::game_eval, coalesce(p_game_evals, '[]')) ge
  ON CONFLICT (match_id, game_id, engine_id, is_top_player) DO UPDATE SET
    pr_chequer = EXCLUDED.pr_chequer, pr_cube = EXCLUDED.pr_cube,
    pr_overall = EXCLUDED.pr_overall, er_chequer = EXCLUDED.er_chequer,
    er_cube = EXCLUDED.er_cube, luck_total = EXCLUDED.luck_total,
    unforced_error_count = EXCLUDED.unforced_error_count,
    blunder_count = EXCLUDED.blunder_count, very_bad_count = EXCLUDED.very_bad_count,
    evaluated_utc = EXCLUDED.evaluated_utc;

  INSERT INTO match_eval (match_id, engine_id, is_top_player, pr_chequer, pr_cube, pr_overall,
      er_chequer, er_cube, luck_total, unforced_error_count, blunder_count, very_bad_count,
      evaluated_utc, rating_at_analysis_time, experience_at_analysis)
  SELECT v_match_id, me.engine_id, me.is_top_player, me.pr_chequer, me.pr_cube, me.pr_overall,
      me.er_chequer, me.er_cube, me.luck_total, me.unforced_error_count, me.blunder_count,
      me.very_bad_count, coalesce(me.evaluated_utc, now()), me.rating_at_analysis_time,
      me.experience_at_analysis
  FROM json_populate_recordset(NULL::match_eval, coalesce(p_match_evals, '[]')) me
  ON CONFLICT (match_id, engine_id, is_top_player) DO UPDATE SET
    pr_chequer = EXCLUDED.pr_chequer, pr_cube = EXCLUDED.pr_cube,
    pr_overall = EXCLUDED.pr_overall, er_chequer = EXCLUDED.er_chequer,
    er_cube = EXCLUDED.er_cube, luck_total = EXCLUDED.luck_total,
    unforced_error_count = EXCLUDED.unforced_error_count,
    blunder_count = EXCLUDED.blunder_count, very_bad_count = EXCLUDED.very_bad_count,
    evaluated_utc = EXCLUDED.evaluated_utc,
    rating_at_analysis_time = EXCLUDED.rating_at_analysis_time,
    experience_at_analysis = EXCLUDED.experience_at_analysis;
  -- A save with totals has computed them as this version does: the match's figures, once
  -- stale, are no longer, and figures worked out from what was read before are not written.
  IF json_array_length(coalesce(p_match_evals, '[]')) > 0 THEN
    DELETE FROM app_local_stale_figures WHERE match_id = v_match_id;
  END IF;

  -- Ranked plays belong to a position, not to a match, and are replaced as a set: the
  -- stored rows of every group the document names go unless the document holds their rank,
  -- so a shorter list leaves no stale rank. One row per rank, the newest evaluation winning.
  -- The ranks already stored are updated in place (no key check, no index entry: the table
  -- leaves room on each page for the new version), and only the others are inserted. The
  -- three parts of one statement see the table as it was before it, and touch disjoint rows.
  WITH h AS MATERIALIZED (
    SELECT DISTINCT ON (k.position_key, d.gnubg_match_id, d.die1, d.die2,
        d.evaluation_engine_id, d.plies, d.rank)
      k.position_key AS gnubg_position_id, d.gnubg_match_id, d.die1, d.die2,
      d.evaluation_engine_id, d.rank, d.move_notation, d.equity, d.error_vs_best, d.win_prob,
      d.win_gammon, d.win_backgammon, d.lose_gammon, d.lose_backgammon,
      k.evaluated AS evaluated_utc, d.plies
    FROM (SELECT s.gnubg_position_id, s.gnubg_match_id,
        s.die1::smallint AS die1, s.die2::smallint AS die2,
        s.evaluation_engine_id::smallint AS evaluation_engine_id, s.rank::smallint AS rank,
        s.move_notation, s.equity::numeric(8,5) AS equity,
        s.error_vs_best::numeric(8,5) AS error_vs_best, s.win_prob::numeric(6,5) AS win_prob,
        s.win_gammon::numeric(6,5) AS win_gammon,
        s.win_backgammon::numeric(6,5) AS win_backgammon,
        s.lose_gammon::numeric(6,5) AS lose_gammon,
        s.lose_backgammon::numeric(6,5) AS lose_backgammon,
        s.evaluated_utc::timestamptz AS evaluated_utc, s.plies::smallint AS plies
      FROM pg_temp.staged_move_hint s) d,
    LATERAL (SELECT gnubg_position_key(d.gnubg_position_id) AS position_key,
      coalesce(d.evaluated_utc, now()) AS evaluated) k
    ORDER BY k.position_key, d.gnubg_match_id, d.die1, d.die2, d.evaluation_engine_id,
      d.plies, d.rank, k.evaluated DESC
  ), dropped AS (
    DELETE FROM move_hint mh USING (
        SELECT DISTINCT gnubg_position_id, gnubg_match_id, die1, die2, evaluation_engine_id,
          plies
        FROM h) grp
      WHERE mh.gnubg_position_id = grp.gnubg_position_id
        AND mh.gnubg_match_id = grp.gnubg_match_id AND mh.die1 = grp.die1
        AND mh.die2 = grp.die2 AND mh.evaluation_engine_id = grp.evaluation_engine_id
        AND mh.plies = grp.plies
        AND (mh.gnubg_position_id, mh.gnubg_match_id, mh.die1, mh.die2,
          mh.evaluation_engine_id, mh.plies, mh.rank) NOT IN (
          SELECT gnubg_position_id, gnubg_match_id, die1, die2, evaluation_engine_id, plies,
            rank
          FROM h)
  ), kept AS (
    UPDATE move_hint mh SET move_notation = h.move_notation, equity = h.equity,
        error_vs_best = h.error_vs_best, win_prob = h.win_prob, win_gammon = h.win_gammon,
        win_backgammon = h.win_backgammon, lose_gammon = h.lose_gammon,
        lose_backgammon = h.lose_backgammon, evaluated_utc = h.evaluated_utc
      FROM h
      WHERE mh.gnubg_position_id = h.gnubg_position_id
        AND mh.gnubg_match_id = h.gnubg_match_id AND mh.die1 = h.die1 AND mh.die2 = h.die2
        AND mh.evaluation_engine_id = h.evaluation_engine_id AND mh.plies = h.plies
        AND mh.rank = h.rank
  )
  INSERT INTO move_hint
  SELECT h.* FROM h
  WHERE NOT EXISTS (
    SELECT 1 FROM move_hint mh
    WHERE mh.gnubg_position_id = h.gnubg_position_id AND mh.gnubg_match_id = h.gnubg_match_id
      AND mh.die1 = h.die1 AND mh.die2 = h.die2
      AND mh.evaluation_engine_id = h.evaluation_engine_id AND mh.plies = h.plies
      AND mh.rank = h.rank);

  -- One match reaches one position on several turns, and an upsert may not touch a row
  -- twice: duplicates collapse first, the newest evaluation winning.
  INSERT INTO cube_decision (gnubg_position_id, gnubg_match_id, evaluation_engine_id,
      take_equity, drop_equity, too_good_to_double, evaluated_utc, recommended_action_id,
      plies, cube_efficiency, no_double_equity, double_drop_gain, double_take_gain,
      our_win_prob, our_gammon_prob, our_backgammon_prob, opp_win_prob, opp_gammon_prob,
      opp_backgammon_prob)
  SELECT DISTINCT ON (k.position_key, c.gnubg_match_id, c.evaluation_engine_id, c.plies)
      k.position_key, c.gnubg_match_id, c.evaluation_engine_id, c.take_equity, c.drop_equity,
      coalesce(c.too_good_to_double, false), k.evaluated, c.recommended_action_id, c.plies,
      c.cube_efficiency, c.no_double_equity, c.double_drop_gain, c.double_take_gain,
      c.our_win_prob, c.our_gammon_prob, c.our_backgammon_prob, c.opp_win_prob,
      c.opp_gammon_prob, c.opp_backgammon_prob
  FROM json_to_recordset(coalesce(p_cube_decisions, '[]')) AS c(gnubg_position_id text,
      gnubg_match_id varchar(12), evaluation_engine_id smallint, take_equity numeric(8,5),
      drop_equity numeric(8,5), too_good_to_double boolean, evaluated_utc timestamptz,
      recommended_action_id smallint, plies smallint, cube_efficiency numeric(6,5),
      no_double_equity numeric(8,5), double_drop_gain numeric(8,5),
      double_take_gain numeric(8,5), our_win_prob numeric(6,5), our_gammon_prob numeric(6,5),
      our_backgammon_prob numeric(6,5), opp_win_prob numeric(6,5),
      opp_gammon_prob numeric(6,5), opp_backgammon_prob numeric(6,5)),
    LATERAL (SELECT gnubg_position_key(c.gnubg_position_id) AS position_key,
      coalesce(c.evaluated_utc, now()) AS evaluated) k
  ORDER BY k.position_key, c.gnubg_match_id, c.evaluation_engine_id, c.plies,
    k.evaluated DESC
  ON CONFLICT ON CONSTRAINT pk_cube_decision DO UPDATE SET
    take_equity = EXCLUDED.take_equity, drop_equity = EXCLUDED.drop_equity,
    too_good_to_double = EXCLUDED.too_good_to_double, evaluated_utc = EXCLUDED.evaluated_utc,
    recommended_action_id = EXCLUDED.recommended_action_id,
    cube_efficiency = EXCLUDED.cube_efficiency, no_double_equity = EXCLUDED.no_double_equity,
    double_drop_gain = EXCLUDED.double_drop_gain, double_take_gain = EXCLUDED.double_take_gain,
    our_win_prob = EXCLUDED.our_win_prob, our_gammon_prob = EXCLUDED.our_gammon_prob,
    our_backgammon_prob = EXCLUDED.our_backgammon_prob, opp_win_prob = EXCLUDED.opp_win_prob,
    opp_gammon_prob = EXCLUDED.opp_gammon_prob,
    opp_backgammon_prob = EXCLUDED.opp_backgammon_prob;

  -- Likewise; a new evaluation gets a fresh id, a stored one keeps its own.
  INSERT INTO position_evaluation (id, gnubg_position_id, gnubg_match_id, evaluation_engine_id,
      equity, cubeful_equity, win_prob, win_gammon, win_backgammon, lose_gammon,
      lose_backgammon, evaluated_utc, plies)
  SELECT DISTINCT ON (k.position_key, pe.gnubg_match_id, pe.evaluation_engine_id, pe.plies)
      gen_random_uuid(), k.position_key, pe.gnubg_match_id, pe.evaluation_engine_id, pe.equity,
      pe.cubeful_equity, pe.win_prob, pe.win_gammon, pe.win_backgammon, pe.lose_gammon,
      pe.lose_backgammon, k.evaluated, pe.plies
  FROM json_to_recordset(coalesce(p_position_evaluations, '[]')) AS pe(gnubg_position_id text,
      gnubg_match_id varchar(12), evaluation_engine_id smallint, equity numeric(8,5),
      cubeful_equity numeric(8,5), win_prob numeric(6,5), win_gammon numeric(6,5),
      win_backgammon numeric(6,5), lose_gammon numeric(6,5), lose_backgammon numeric(6,5),
      evaluated_utc timestamptz, plies smallint),
    LATERAL (SELECT gnubg_position_key(pe.gnubg_position_id) AS position_key,
      coalesce(pe.evaluated_utc, now()) AS evaluated) k
  ORDER BY k.position_key, pe.gnubg_match_id, pe.evaluation_engine_id, pe.plies,
    k.evaluated DESC
  ON CONFLICT ON CONSTRAINT uq_position_evaluation_identity DO UPDATE SET
    equity = EXCLUDED.equity, cubeful_equity = EXCLUDED.cubeful_equity,
    win_prob = EXCLUDED.win_prob, win_gammon = EXCLUDED.win_gammon,
    win_backgammon = EXCLUDED.win_backgammon, lose_gammon = EXCLUDED.lose_gammon,
    lose_backgammon = EXCLUDED.lose_backgammon, evaluated_utc = EXCLUDED.evaluated_utc;

  -- A document without a dice record leaves a stored one untouched; one with it replaces
  -- the rolls wholesale. A document read back writes a match without one as JSON null, which
  -- means the same as leaving it out.
  IF p_dice_transcript IS NOT NULL AND json_typeof(p_dice_transcript) <> 'null' THEN
    DELETE FROM match_dice_roll WHERE match_id = v_match_id;
    INSERT INTO match_dice_transcript AS dt (match_id, scheme, commitment_hash, roll_hmac,
        dice_per_roll)
    SELECT v_match_id, x.scheme, x.commitment_hash, x.roll_hmac, x.dice_per_roll
    FROM json_to_record(CASE WHEN json_typeof(p_dice_transcript) = 'object'
        THEN p_dice_transcript ELSE '{}' END)
      AS x(scheme varchar(64), commitment_hash varchar(32), roll_hmac varchar(32),
        dice_per_roll smallint)
    ON CONFLICT (match_id) DO UPDATE SET scheme = EXCLUDED.scheme,
      commitment_hash = EXCLUDED.commitment_hash, roll_hmac = EXCLUDED.roll_hmac,
      dice_per_roll = EXCLUDED.dice_per_roll;
    INSERT INTO match_dice_roll (match_id, nonce, seat_one_commitment, seat_two_commitment,
        seat_one_entropy, seat_two_entropy, dice)
    SELECT v_match_id, r.nonce, r.seat_one_commitment, r.seat_two_commitment,
        r.seat_one_entropy, r.seat_two_entropy,
        CASE WHEN json_typeof(row_doc -> 'dice') = 'array' THEN
          ARRAY(SELECT d::smallint FROM json_array_elements_text(row_doc -> 'dice') d)
        END
    FROM json_array_elements(coalesce(p_dice_rolls, '[]')) row_doc,
      LATERAL json_to_record(row_doc) AS r(nonce integer, seat_one_commitment varchar(64),
        seat_two_commitment varchar(64), seat_one_entropy varchar(64),
        seat_two_entropy varchar(64));
  END IF;

  -- Rows the document no longer holds (every staged row was written): evaluations and turns
  -- of dropped turns, then dropped games (their game evaluations go with them).
  IF NOT v_new THEN
    DELETE FROM turn_eval te WHERE te.match_id = v_match_id AND NOT EXISTS (
      SELECT 1 FROM pg_temp.staged_turn t WHERE t.game_id = te.game_id
        AND t.turn_no = te.turn_no);
    DELETE FROM turn t WHERE t.match_id = v_match_id AND NOT EXISTS (
      SELECT 1 FROM pg_temp.staged_turn s WHERE s.game_id = t.game_id
        AND s.turn_no = t.turn_no);
    DELETE FROM game g WHERE g.match_id = v_match_id AND NOT EXISTS (
      SELECT 1 FROM pg_temp.staged_game s WHERE s.game_id = g.game_id);
  END IF;

  UPDATE match SET position_count = (SELECT count(*) FROM turn WHERE match_id = v_match_id)
    WHERE id = v_match_id;
  TRUNCATE pg_temp.staged_game, pg_temp.staged_turn, pg_temp.staged_turn_move,
    pg_temp.staged_move_hint;
  -- Another save in this transaction begins without batches.
  PERFORM set_config('kr.stage_match', '', true), set_config('kr.stage_batch', '', true),
    set_config('kr.stage_written', '', true), set_config('kr.stage_on', '', true);
END
$$;

-- The same for a document held whole, as one JSON value.
CREATE OR REPLACE FUNCTION match_save(p_doc jsonb) RETURNS void
LANGUAGE sql AS $$
  SELECT match_write((p_doc -> 'cubeDecisions')::json, (p_doc -> 'diceRolls')::json,
    (p_doc -> 'diceTranscript')::json, (p_doc -> 'gameEvals')::json, (p_doc -> 'games')::json,
    (p_doc -> 'match')::json, (p_doc -> 'matchEvals')::json, (p_doc -> 'moveHints')::json,
    (p_doc -> 'positionEvaluations')::json, (p_doc -> 'seats')::json,
    (p_doc -> 'turnEvals')::json, (p_doc -> 'turnMoves')::json, (p_doc -> 'turns')::json)
$$;

