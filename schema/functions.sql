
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

-- Writes one match document, all or nothing. No foreign key cascades from match to its
-- children, so rows the document no longer holds are removed here, explicitly.
CREATE OR REPLACE FUNCTION match_save(p_doc jsonb) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_doc_match jsonb := p_doc -> 'match';
  v_match_id uuid;
  v_created timestamptz;
  v_seat jsonb;
  v_seat_name text;
  v_seat_engine smallint;
  v_seat_order integer;
  v_player_id uuid;
  v_hints move_hint[];
BEGIN
  IF v_doc_match IS NULL OR v_doc_match ->> 'id' IS NULL THEN
    RAISE EXCEPTION 'match_save: the document has no match id';
  END IF;
  v_match_id := (v_doc_match ->> 'id')::uuid;

  -- A re-save keeps when and where the match began, never relabels its source, and keeps
  -- a stored country that the document does not carry.
  INSERT INTO match AS m (id, length, player_bottom, player_top, crawford, jacoby, source,
      created_utc, started_at, last_update_utc, position_count, ended_utc,
      player_bottom_country, player_top_country)
  VALUES (v_match_id, nullif((v_doc_match ->> 'length')::smallint, 0),
      v_doc_match ->> 'player_bottom', v_doc_match ->> 'player_top',
      coalesce((v_doc_match ->> 'crawford')::boolean, true),
      coalesce((v_doc_match ->> 'jacoby')::boolean, false), v_doc_match ->> 'source',
      coalesce((v_doc_match ->> 'created_utc')::timestamptz, now()),
      coalesce((v_doc_match ->> 'started_at')::timestamptz, now()), now(), 0,
      (v_doc_match ->> 'ended_utc')::timestamptz, v_doc_match ->> 'player_bottom_country',
      v_doc_match ->> 'player_top_country')
  ON CONFLICT (id) DO UPDATE SET length = EXCLUDED.length,
    player_bottom = EXCLUDED.player_bottom, player_top = EXCLUDED.player_top,
    crawford = EXCLUDED.crawford, jacoby = EXCLUDED.jacoby, ended_utc = EXCLUDED.ended_utc,
    last_update_utc = now(), source = coalesce(m.source, EXCLUDED.source),
    player_bottom_country = coalesce(EXCLUDED.player_bottom_country, m.player_bottom_country),
    player_top_country = coalesce(EXCLUDED.player_top_country, m.player_top_country);
  v_created := coalesce((v_doc_match ->> 'created_utc')::timestamptz, now());

  -- Seats: one name is one player row across all matches; a bot keeps its row.
  FOR v_seat IN SELECT value FROM jsonb_array_elements(coalesce(p_doc -> 'seats', '[]'))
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
        SELECT seat ->> 'name' FROM jsonb_array_elements(coalesce(p_doc -> 'seats', '[]')) seat
        WHERE coalesce(seat ->> 'name', '') <> '');

  -- Games come before turns, which refer to them.
  INSERT INTO game (match_id, game_id, score_bottom_before, score_top_before, is_crawford,
      opening_die1, opening_die2, winner, points_won, was_resign)
  SELECT v_match_id, g.game_id, coalesce(g.score_bottom_before, 0),
      coalesce(g.score_top_before, 0), coalesce(g.is_crawford, false), g.opening_die1,
      g.opening_die2, g.winner, g.points_won, coalesce(g.was_resign, false)
  FROM jsonb_populate_recordset(NULL::game, coalesce(p_doc -> 'games', '[]')) g
  ON CONFLICT (match_id, game_id) DO UPDATE SET
    score_bottom_before = EXCLUDED.score_bottom_before,
    score_top_before = EXCLUDED.score_top_before, is_crawford = EXCLUDED.is_crawford,
    opening_die1 = EXCLUDED.opening_die1, opening_die2 = EXCLUDED.opening_die2,
    winner = EXCLUDED.winner, points_won = EXCLUDED.points_won,
    was_resign = EXCLUDED.was_resign;

  -- Position keys are always derived from the identifiers, never taken from the document.
  INSERT INTO turn (match_id, game_id, turn_no, player, cube_value_before, cube_owner_before,
      cube_value_after, cube_owner_after, die1, die2, dice_key, position_before,
      position_after, pips_bottom_before, pips_top_before, pips_bottom_after, pips_top_after,
      notation, turn_started_at, turn_duration_ms, gnubg_position_id, gnubg_match_id,
      is_illegal, video_timestamp_ms, cube_action_id, clock_event_id,
      first_attempt_decision_id, first_attempt_notation, first_attempt_error_millipoints)
  SELECT v_match_id, t.game_id, t.turn_no, coalesce(t.player, false),
      coalesce(t.cube_value_before, 1), coalesce(t.cube_owner_before, 0), t.cube_value_after,
      t.cube_owner_after, t.die1, t.die2, t.dice_key, gnubg_position_key(t.gnubg_position_id),
      gnubg_position_key(row_doc ->> 'gnubg_position_id_after'), t.pips_bottom_before,
      t.pips_top_before, t.pips_bottom_after, t.pips_top_after, t.notation, t.turn_started_at,
      t.turn_duration_ms, t.gnubg_position_id, t.gnubg_match_id, coalesce(t.is_illegal, false),
      t.video_timestamp_ms, coalesce(t.cube_action_id, 0), t.clock_event_id,
      t.first_attempt_decision_id, t.first_attempt_notation, t.first_attempt_error_millipoints
  FROM jsonb_array_elements(coalesce(p_doc -> 'turns', '[]')) row_doc,
    LATERAL jsonb_populate_record(NULL::turn, row_doc - 'position_before' - 'position_after') t
  ON CONFLICT (match_id, game_id, turn_no) DO UPDATE SET player = EXCLUDED.player,
    cube_value_before = EXCLUDED.cube_value_before,
    cube_owner_before = EXCLUDED.cube_owner_before,
    cube_value_after = EXCLUDED.cube_value_after, cube_owner_after = EXCLUDED.cube_owner_after,
    die1 = EXCLUDED.die1, die2 = EXCLUDED.die2, dice_key = EXCLUDED.dice_key,
    position_before = EXCLUDED.position_before, position_after = EXCLUDED.position_after,
    pips_bottom_before = EXCLUDED.pips_bottom_before, pips_top_before = EXCLUDED.pips_top_before,
    pips_bottom_after = EXCLUDED.pips_bottom_after, pips_top_after = EXCLUDED.pips_top_after,
    notation = EXCLUDED.notation, turn_started_at = EXCLUDED.turn_started_at,
    turn_duration_ms = EXCLUDED.turn_duration_ms, gnubg_position_id = EXCLUDED.gnubg_position_id,
    gnubg_match_id = EXCLUDED.gnubg_match_id, is_illegal = EXCLUDED.is_illegal,
    video_timestamp_ms = EXCLUDED.video_timestamp_ms, cube_action_id = EXCLUDED.cube_action_id,
    clock_event_id = EXCLUDED.clock_event_id,
    first_attempt_decision_id = EXCLUDED.first_attempt_decision_id,
    first_attempt_notation = EXCLUDED.first_attempt_notation,
    first_attempt_error_millipoints = EXCLUDED.first_attempt_error_millipoints;

  -- Moves are replaced wholesale: a play corrected to fewer checkers leaves no stale move.
  DELETE FROM turn_move WHERE match_id = v_match_id;
  INSERT INTO turn_move (match_id, game_id, turn_no, move_no, from_point, to_point, is_hit,
      is_bear_off, notation)
  SELECT v_match_id, mv.game_id, mv.turn_no, mv.move_no, mv.from_point, mv.to_point,
      coalesce(mv.is_hit, false), coalesce(mv.is_bear_off, false), mv.notation
  FROM jsonb_populate_recordset(NULL::turn_move, coalesce(p_doc -> 'turnMoves', '[]')) mv;

  -- Evaluations are replaced per engine: another engine's grading stays.
  INSERT INTO turn_eval (match_id, game_id, turn_no, engine_id, chequer_error_millipoints,
      cube_error_millipoints, luck_equity)
  SELECT v_match_id, te.game_id, te.turn_no, te.engine_id, te.chequer_error_millipoints,
      te.cube_error_millipoints, te.luck_equity
  FROM jsonb_populate_recordset(NULL::turn_eval, coalesce(p_doc -> 'turnEvals', '[]')) te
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
  FROM jsonb_populate_recordset(NULL::game_eval, coalesce(p_doc -> 'gameEvals', '[]')) ge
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
  FROM jsonb_populate_recordset(NULL::match_eval, coalesce(p_doc -> 'matchEvals', '[]')) me
  ON CONFLICT (match_id, engine_id, is_top_player) DO UPDATE SET
    pr_chequer = EXCLUDED.pr_chequer, pr_cube = EXCLUDED.pr_cube,
    pr_overall = EXCLUDED.pr_overall, er_chequer = EXCLUDED.er_chequer,
    er_cube = EXCLUDED.er_cube, luck_total = EXCLUDED.luck_total,
    unforced_error_count = EXCLUDED.unforced_error_count,
    blunder_count = EXCLUDED.blunder_count, very_bad_count = EXCLUDED.very_bad_count,
    evaluated_utc = EXCLUDED.evaluated_utc,
    rating_at_analysis_time = EXCLUDED.rating_at_analysis_time,
    experience_at_analysis = EXCLUDED.experience_at_analysis;

  -- Ranked plays belong to a position, not to a match, and are replaced as a set: the
  -- stored rows of every group the document names go unless the document holds their rank,
  -- so a shorter list leaves no stale rank. The ranks it holds are updated in place, which
  -- spares the key checks and index entries of a fresh row.
  v_hints := ARRAY(
    SELECT ROW(gnubg_position_key(h.gnubg_position_id), h.gnubg_match_id, h.die1, h.die2,
        h.evaluation_engine_id, h.rank, h.move_notation, h.equity, h.error_vs_best,
        h.win_prob, h.win_gammon, h.win_backgammon, h.lose_gammon, h.lose_backgammon,
        coalesce(h.evaluated_utc, now()), h.plies)::move_hint
    FROM jsonb_to_recordset(coalesce(p_doc -> 'moveHints', '[]')) AS h(gnubg_position_id text,
      gnubg_match_id varchar(12), die1 smallint, die2 smallint, evaluation_engine_id smallint,
      rank smallint, move_notation varchar(64), equity numeric(8,5),
      error_vs_best numeric(8,5), win_prob numeric(6,5), win_gammon numeric(6,5),
      win_backgammon numeric(6,5), lose_gammon numeric(6,5), lose_backgammon numeric(6,5),
      evaluated_utc timestamptz, plies smallint));
  DELETE FROM move_hint mh USING (
      SELECT DISTINCT gnubg_position_id, gnubg_match_id, die1, die2, evaluation_engine_id, plies
      FROM unnest(v_hints)) grp
    WHERE mh.gnubg_position_id = grp.gnubg_position_id
      AND mh.gnubg_match_id = grp.gnubg_match_id AND mh.die1 = grp.die1
      AND mh.die2 = grp.die2 AND mh.evaluation_engine_id = grp.evaluation_engine_id
      AND mh.plies = grp.plies
      AND (mh.gnubg_position_id, mh.gnubg_match_id, mh.die1, mh.die2,
        mh.evaluation_engine_id, mh.plies, mh.rank) NOT IN (
        SELECT gnubg_position_id, gnubg_match_id, die1, die2, evaluation_engine_id, plies, rank
        FROM unnest(v_hints));
  INSERT INTO move_hint
  SELECT DISTINCT ON (gnubg_position_id, gnubg_match_id, die1, die2, evaluation_engine_id,
      plies, rank) *
  FROM unnest(v_hints)
  ORDER BY gnubg_position_id, gnubg_match_id, die1, die2, evaluation_engine_id, plies, rank,
    evaluated_utc DESC
  ON CONFLICT ON CONSTRAINT pk_move_hint DO UPDATE SET
    move_notation = EXCLUDED.move_notation, equity = EXCLUDED.equity,
    error_vs_best = EXCLUDED.error_vs_best, win_prob = EXCLUDED.win_prob,
    win_gammon = EXCLUDED.win_gammon, win_backgammon = EXCLUDED.win_backgammon,
    lose_gammon = EXCLUDED.lose_gammon, lose_backgammon = EXCLUDED.lose_backgammon,
    evaluated_utc = EXCLUDED.evaluated_utc;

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
  FROM jsonb_array_elements(coalesce(p_doc -> 'cubeDecisions', '[]')) row_doc,
    LATERAL jsonb_populate_record(NULL::cube_decision, row_doc - 'gnubg_position_id') c,
    LATERAL (SELECT gnubg_position_key(row_doc ->> 'gnubg_position_id') AS position_key,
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
  FROM jsonb_array_elements(coalesce(p_doc -> 'positionEvaluations', '[]')) row_doc,
    LATERAL jsonb_populate_record(NULL::position_evaluation,
      row_doc - 'gnubg_position_id' - 'id') pe,
    LATERAL (SELECT gnubg_position_key(row_doc ->> 'gnubg_position_id') AS position_key,
      coalesce(pe.evaluated_utc, now()) AS evaluated) k
  ORDER BY k.position_key, pe.gnubg_match_id, pe.evaluation_engine_id, pe.plies,
    k.evaluated DESC
  ON CONFLICT ON CONSTRAINT uq_position_evaluation_identity DO UPDATE SET
    equity = EXCLUDED.equity, cubeful_equity = EXCLUDED.cubeful_equity,
    win_prob = EXCLUDED.win_prob, win_gammon = EXCLUDED.win_gammon,
    win_backgammon = EXCLUDED.win_backgammon, lose_gammon = EXCLUDED.lose_gammon,
    lose_backgammon = EXCLUDED.lose_backgammon, evaluated_utc = EXCLUDED.evaluated_utc;

  -- A document without a dice record leaves a stored one untouched; one with it replaces
  -- the rolls wholesale.
  IF p_doc ? 'diceTranscript' THEN
    DELETE FROM match_dice_roll WHERE match_id = v_match_id;
    INSERT INTO match_dice_transcript AS dt (match_id, scheme, commitment_hash, roll_hmac,
        dice_per_roll)
    SELECT v_match_id, x.scheme, x.commitment_hash, x.roll_hmac, x.dice_per_roll
    FROM jsonb_populate_record(NULL::match_dice_transcript,
      CASE WHEN jsonb_typeof(p_doc -> 'diceTranscript') = 'object'
        THEN p_doc -> 'diceTranscript' ELSE '{}' END) x
    ON CONFLICT (match_id) DO UPDATE SET scheme = EXCLUDED.scheme,
      commitment_hash = EXCLUDED.commitment_hash, roll_hmac = EXCLUDED.roll_hmac,
      dice_per_roll = EXCLUDED.dice_per_roll;
    INSERT INTO match_dice_roll (match_id, nonce, seat_one_commitment, seat_two_commitment,
        seat_one_entropy, seat_two_entropy, dice)
    SELECT v_match_id, r.nonce, r.seat_one_commitment, r.seat_two_commitment,
        r.seat_one_entropy, r.seat_two_entropy,
        CASE WHEN jsonb_typeof(row_doc -> 'dice') = 'array' THEN
          ARRAY(SELECT d::smallint FROM jsonb_array_elements_text(row_doc -> 'dice') d)
        END
    FROM jsonb_array_elements(coalesce(p_doc -> 'diceRolls', '[]')) row_doc,
      LATERAL jsonb_populate_record(NULL::match_dice_roll, row_doc - 'dice') r;
  END IF;

  -- Rows the document no longer holds: evaluations and turns of dropped turns, then dropped
  -- games (their game evaluations go with them).
  DELETE FROM turn_eval te WHERE te.match_id = v_match_id AND (te.game_id, te.turn_no) NOT IN (
    SELECT (row_doc ->> 'game_id')::smallint, (row_doc ->> 'turn_no')::smallint
    FROM jsonb_array_elements(coalesce(p_doc -> 'turns', '[]')) row_doc);
  DELETE FROM turn t WHERE t.match_id = v_match_id AND (t.game_id, t.turn_no) NOT IN (
    SELECT (row_doc ->> 'game_id')::smallint, (row_doc ->> 'turn_no')::smallint
    FROM jsonb_array_elements(coalesce(p_doc -> 'turns', '[]')) row_doc);
  DELETE FROM game g WHERE g.match_id = v_match_id AND g.game_id NOT IN (
    SELECT (row_doc ->> 'game_id')::smallint
    FROM jsonb_array_elements(coalesce(p_doc -> 'games', '[]')) row_doc);

  UPDATE match SET position_count = (SELECT count(*) FROM turn WHERE match_id = v_match_id)
    WHERE id = v_match_id;
END
$$;

-- The stored match as one document, or NULL when no match has this id. The position-keyed
-- rows of every engine come along, so the reader can switch engines without analysing again.
-- The document is built as json text and turned into jsonb once, at the end: building
-- thousands of small jsonb values row by row costs several times that one conversion.
CREATE OR REPLACE FUNCTION match_load(p_match_id uuid) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  WITH reached AS (
    SELECT DISTINCT position_before, gnubg_match_id FROM turn WHERE match_id = p_match_id
  )
  SELECT json_build_object(
    'match', to_json(m),
    'seats', coalesce((
      SELECT json_agg(json_build_object('name', p.name, 'engine_id', p.engine_id,
          'sort_order', mp.sort_order) ORDER BY mp.sort_order, p.name)
      FROM match_player mp JOIN player p ON p.id = mp.player_id
      WHERE mp.match_id = m.id), '[]'),
    'games', coalesce((
      SELECT json_agg(to_json(g) ORDER BY g.game_id) FROM game g WHERE g.match_id = m.id),
      '[]'),
    'turns', coalesce((
      SELECT json_agg(to_jsonb(t) - 'position_before' - 'position_after'
          || jsonb_build_object('gnubg_position_id_after', gnubg_position_id(t.position_after))
          ORDER BY t.game_id, t.turn_no)
      FROM turn t WHERE t.match_id = m.id), '[]'),
    'turnMoves', coalesce((
      SELECT json_agg(to_json(mv) ORDER BY mv.game_id, mv.turn_no, mv.move_no)
      FROM turn_move mv WHERE mv.match_id = m.id), '[]'),
    'turnEvals', coalesce((
      SELECT json_agg(to_json(te) ORDER BY te.game_id, te.turn_no, te.engine_id)
      FROM turn_eval te WHERE te.match_id = m.id), '[]'),
    'gameEvals', coalesce((
      SELECT json_agg(to_json(ge) ORDER BY ge.game_id, ge.engine_id, ge.is_top_player)
      FROM game_eval ge WHERE ge.match_id = m.id), '[]'),
    'matchEvals', coalesce((
      SELECT json_agg(to_json(me) ORDER BY me.engine_id, me.is_top_player)
      FROM match_eval me WHERE me.match_id = m.id), '[]'),
    'moveHints', coalesce((
      SELECT json_agg(json_build_object('gnubg_position_id',
            gnubg_position_id(h.gnubg_position_id), 'gnubg_match_id', h.gnubg_match_id,
            'die1', h.die1, 'die2', h.die2, 'evaluation_engine_id', h.evaluation_engine_id,
            'rank', h.rank, 'move_notation', h.move_notation, 'equity', h.equity,
            'error_vs_best', h.error_vs_best, 'win_prob', h.win_prob,
            'win_gammon', h.win_gammon, 'win_backgammon', h.win_backgammon,
            'lose_gammon', h.lose_gammon, 'lose_backgammon', h.lose_backgammon,
            'evaluated_utc', h.evaluated_utc, 'plies', h.plies)
          ORDER BY h.gnubg_position_id, h.evaluation_engine_id, h.plies, h.rank,
            h.gnubg_match_id, h.die1, h.die2)
      FROM move_hint h JOIN reached r ON r.position_before = h.gnubg_position_id
        AND r.gnubg_match_id = h.gnubg_match_id), '[]'),
    'cubeDecisions', coalesce((
      SELECT json_agg(to_jsonb(c)
          || jsonb_build_object('gnubg_position_id', gnubg_position_id(c.gnubg_position_id))
          ORDER BY c.gnubg_position_id, c.evaluation_engine_id, c.plies,
            c.gnubg_match_id)
      FROM cube_decision c JOIN reached r ON r.position_before = c.gnubg_position_id
        AND r.gnubg_match_id = c.gnubg_match_id), '[]'),
    'positionEvaluations', coalesce((
      SELECT json_agg(to_jsonb(pe)
          || jsonb_build_object('gnubg_position_id', gnubg_position_id(pe.gnubg_position_id))
          ORDER BY pe.gnubg_position_id, pe.evaluation_engine_id, pe.plies,
            pe.gnubg_match_id)
      FROM position_evaluation pe JOIN reached r ON r.position_before = pe.gnubg_position_id
        AND r.gnubg_match_id = pe.gnubg_match_id), '[]'),
    'diceTranscript', (
      SELECT to_jsonb(dt) - 'match_id' FROM match_dice_transcript dt WHERE dt.match_id = m.id),
    'diceRolls', coalesce((
      SELECT json_agg(to_jsonb(dr) - 'match_id' ORDER BY dr.nonce)
      FROM match_dice_roll dr WHERE dr.match_id = m.id), '[]'))::jsonb
  FROM match m WHERE m.id = p_match_id
$$;

-- Removes a match and its children, children first. Players and the position-keyed rows
-- stay. A child table added to the schema must join this list.
CREATE OR REPLACE FUNCTION match_delete(p_match_id uuid) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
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
-- engine that analysed them last.
CREATE OR REPLACE FUNCTION match_list(p_take integer DEFAULT 200) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  WITH scores AS (
    SELECT match_id, count(*) AS games,
      coalesce(sum(points_won) FILTER (WHERE winner = false), 0) AS bottom_points,
      coalesce(sum(points_won) FILTER (WHERE winner = true), 0) AS top_points
    FROM game GROUP BY match_id
  ), latest AS (
    SELECT DISTINCT ON (match_id) match_id, engine_id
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
      m.source
    FROM match m
    LEFT JOIN scores s ON s.match_id = m.id
    LEFT JOIN latest l ON l.match_id = m.id
    LEFT JOIN evaluation_engine e ON e.id = l.engine_id
    LEFT JOIN LATERAL (
      SELECT max(x.pr_overall) FILTER (WHERE NOT x.is_top_player) AS pr_bottom,
        max(x.pr_overall) FILTER (WHERE x.is_top_player) AS pr_top
      FROM match_eval x WHERE x.match_id = m.id AND x.engine_id = l.engine_id) pr ON true
    ORDER BY saved_at DESC, m.id
    LIMIT p_take
  )
  SELECT coalesce(jsonb_agg(jsonb_build_object('id', id, 'savedAt', saved_at,
      'player1', player_bottom, 'player2', player_top, 'matchLength', match_length,
      'games', games, 'engineLabel', engine_label, 'prBottom', pr_bottom, 'prTop', pr_top,
      'scoreBottom', score_bottom, 'scoreTop', score_top, 'finished', finished,
      'source', source) ORDER BY saved_at DESC, id), '[]')
  FROM listed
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
